#pragma once

// The walk over the rows of the schema, written once for every kernel. It takes the text a chunk
// of whole rows at a time and makes three passes over each chunk while it is in the cache:
// - classify every byte once, 64 at a time, into masks of digits and of symbol-run starts in
//   text order, and find the rows' line feeds, which give the row table (scanChunk);
// - decide every row from its masks and those of the rows above and below it, read from the
//   chunk's masks at the rows' starts, and mark the end of each number that counts (markRow in
//   schema/rows.h); rows of one width between rows as wide go as one stream of bits instead,
//   the rows above and below being the same masks one row width away (markStream);
// - read the values of the marked numbers from their digits (addCounted in schema/values.h).
// The last row of a chunk waits for the row below it, so the next chunk begins at the row before
// it, which stands above it and is not summed again.
//
// What a target provides, as static functions of a type declared in an unnamed namespace of its
// kernel file (so that every instantiation has internal linkage and keeps the instruction set its
// file is compiled for):
//
// | hook                                                   | needed | kernels                    |
// |--------------------------------------------------------|--------|----------------------------|
// | classify64(p, digits, symbols, lineFeeds, returns)     | yes    | scalar, sse2, avx2, avx512 |
// | shortSum64(p, first, lastDigits, digits)               | no     | sse2, avx2                 |
// | Sums, shortSum64(..., sums), sumCounted64, addSums     | no     | avx512                     |
//
// classify64 sets one bit per byte of the 64 at p, bit i for p[i]: in `digits` for '0' to '9', in
// `symbols` for the symbol bytes (schema/tokens.h), in `lineFeeds` for '\n', in `returns` for '\r'.
// The value hooks are described at HasShortSum and KeepsSums (schema/values.h): shortSum64 takes
// the counted numbers of one to three digits, sumCounted64 those of more; a target without them
// has those numbers read on their own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "schema/kernels.h"
#include "schema/limits.h"
#include "schema/rows.h"
#include "schema/values.h"
#include "schema/walk_state.h"

namespace schema::walk {

// What scanChunk found from state.next on.
struct Scan {
  std::size_t rows = 0;     // whole rows in the row table
  bool cut = false;         // it stopped at a limit of the chunk, with more text after it
  bool reachesEnd = false;  // its last row is the input's last
  std::size_t tooLong = 0;  // the 1-based row of the chunk that does not fit the line buffer, or 0
};

// Classifies the text from state.next into the chunk's masks and its row table: the whole rows
// there, up to kChunkBytes bytes and kChunkRows rows, and with `atEnd` the bytes after the last
// line feed as the last row. A carriage return that ends a row is no part of it, so its start
// bit is cleared. The masks are cleared past the last row.
template <class Target>
Scan scanChunk(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  const char* const chunk = text + state.next;
  const std::size_t have = available - state.next;
  std::uint64_t* const digits = state.digits + kLeadWords;
  std::uint64_t* const starts = state.starts + kLeadWords;
  std::uint32_t* const rowStart = state.rowStart;
  Scan scan;
  std::size_t rows = 0;
  std::size_t rowBegin = 0;        // where the row not yet ended begins
  std::uint64_t symbolBefore = 0;  // bit 0: the byte before the word is a symbol byte
  std::uint64_t returnBefore = 0;  // bit 63: the byte before the word is a carriage return
  std::size_t at = 0;
  for (; at < have; at += 64) {
    if (at >= kChunkBytes) {
      scan.cut = true;
      break;
    }
    std::uint64_t digitBits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    std::uint64_t returns = 0;
    Target::classify64(chunk + at, digitBits, symbols, lineFeeds, returns);
    if (have - at < 64) lineFeeds &= (std::uint64_t{1} << (have - at)) - 1;
    // A line feed parts rows: it starts no run, nor does the byte after it follow one. Nor does a
    // carriage return just before it, which is no part of the row.
    symbols &= ~lineFeeds;
    std::uint64_t wordStarts = symbols & ~((symbols << 1) | symbolBefore);
    wordStarts &= ~(returns & (lineFeeds >> 1));
    if ((lineFeeds & (returnBefore >> 63)) != 0 && at > 0) starts[at / 64 - 1] &= ~(std::uint64_t{1} << 63);
    digits[at / 64] = digitBits;
    starts[at / 64] = wordStarts;
    symbolBefore = symbols >> 63;
    returnBefore = returns;
    if (lineFeeds != 0) {
      if (at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) - rowBegin > kMaxRowBytes) {
        scan.tooLong = rows + 1;
        return scan;
      }
      for (; lineFeeds != 0 && rows < kChunkRows; lineFeeds &= lineFeeds - 1) {
        rowStart[++rows] = static_cast<std::uint32_t>(at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) + 1);
      }
      rowBegin = rowStart[rows];
      if (rows == kChunkRows) {
        scan.cut = true;
        break;
      }
    }
    // 65,536 bytes without a line feed: the row cannot fit, wherever it ends.
    if ((have - at < 64 ? have : at + 64) - rowBegin > kMaxRowBytes) {
      scan.tooLong = rows + 1;
      return scan;
    }
  }
  if (!scan.cut && atEnd) {
    scan.reachesEnd = true;
    if (rowBegin < have) {  // the bytes after the last line feed: the last row
      if (chunk[have - 1] == '\r') starts[(have - 1) / 64] &= ~(std::uint64_t{1} << ((have - 1) % 64));
      rowStart[++rows] = static_cast<std::uint32_t>(have + 1);
      rowBegin = have;
    }
  }
  scan.rows = rows;
  // Past the last row: a row of no bytes, and masks cleared of the start of a row not yet whole,
  // or of what an earlier chunk left.
  rowStart[rows + 1] = rowStart[rows] + 1;
  const std::size_t end = rowBegin < have ? rowBegin : have;
  const std::uint64_t kept = end % 64 == 0 ? 0 : (std::uint64_t{1} << (end % 64)) - 1;
  digits[end / 64] &= kept;
  starts[end / 64] &= kept;
  for (std::size_t w = end / 64 + 1; w < end / 64 + 4; ++w) digits[w] = starts[w] = 0;
  return scan;
}

// Marks the counted numbers of rows `first` to `last` of the chunk. Rows of one width
// between rows as wide go as one stream (markStream); other rows of up to kShortRow bytes take
// one load of each mask, from their column -1 so that the near columns of all their digits lie
// in it, and each row's run starts read once serve as the row below, the row itself and the row
// above in turn; longer rows go word by word (markRow).
[[gnu::noinline]] static void markRows(WalkState& state, std::size_t first, std::size_t last) {
  const std::uint32_t* const rowStart = state.rowStart;
  // Bit k: a run of the row of `bytes` bytes at `start` starts at column k - 1.
  auto startsOf = [&](std::size_t start, std::size_t bytes) {
    const std::uint64_t from = bitsNear(state.starts, static_cast<std::ptrdiff_t>(start) - 1);
    return bytes + 1 >= 64 ? from : from & ((std::uint64_t{1} << (bytes + 1)) - 1);
  };
  // Row i's start and bytes, without its line feed. The row after the last is one of no bytes
  // (rowStart[rows + 1]), which is as good as none below it.
  std::size_t startHere = rowStart[first];
  std::size_t startBelow = rowStart[first + 1];
  std::size_t widthHere = startBelow - startHere - 1;
  // None above the first row of the input, which a stream cannot start from.
  std::size_t widthAbove = first > 0 ? startHere - rowStart[first - 1] - 1 : kNoWidth;
  std::uint64_t above = first > 0 ? startsOf(rowStart[first - 1], widthAbove) : 0;
  std::uint64_t here = startsOf(startHere, widthHere);
  for (std::size_t i = first; i <= last; ++i) {
    const std::size_t startNext = rowStart[i + 2];
    const std::size_t widthBelow = startNext - startBelow - 1;
    const std::uint64_t below = startsOf(startBelow, widthBelow);
    // A stream of rows of no bytes would have nothing to mark.
    if (widthAbove == widthHere && widthHere == widthBelow && widthHere != 0) {
      std::size_t end = i + 1;  // past the stream's rows
      while (end <= last && rowStart[end + 2] - rowStart[end + 1] == widthHere + 1) ++end;
      markStream(state, startHere, rowStart[end - 1] + widthHere, widthHere + 1);
      i = end - 1;
      startHere = rowStart[end];
      startBelow = rowStart[end + 1];
      widthAbove = widthHere;
      widthHere = startBelow - startHere - 1;
      above = startsOf(rowStart[end - 1], widthAbove);
      here = startsOf(startHere, widthHere);
      continue;
    }
    if (widthHere > kShortRow) {
      const RowSpan spanAbove = i > 0 ? RowSpan{rowStart[i - 1], widthAbove} : RowSpan{};
      markRow(state, spanAbove, RowSpan{startHere, widthHere}, RowSpan{startBelow, widthBelow});
    } else if (const std::uint64_t digits = bitsNear(state.digits, static_cast<std::ptrdiff_t>(startHere)) &
                                            ((std::uint64_t{1} << widthHere) - 1);
               digits != 0) {
      const std::uint64_t starts = above | here | below;
      const std::uint64_t near = starts | (starts >> 1) | (starts >> 2);
      // Digits of at most kShortRow bits: no carry out of the word.
      const std::uint64_t ends = (digits + (digits & near)) & ~digits;
      if (ends != 0) addBits(state.ends, startHere, ends);
    }
    above = here;
    here = below;
    widthAbove = widthHere;
    widthHere = widthBelow;
    startHere = startBelow;
    startBelow = startNext;
  }
}

template <class Target>
std::size_t advance(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  if (state.done) return 0;
  // Nothing to walk until a row ends, or one grows too long to fit.
  if (const void* lineFeed = ::memrchr(text + state.searched, '\n', available - state.searched)) {
    state.lineEnd = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text) + 1;
  } else if (!atEnd && available - state.lineEnd <= kMaxRowBytes) {
    state.searched = available;
    return 0;
  }
  state.searched = available;

  for (;;) {
    const Scan scan = scanChunk<Target>(state, text, available, atEnd);
    // The chunk's first row is summed already when it stands above the next.
    const std::size_t first = state.hasAbove ? 1 : 0;
    if (scan.tooLong != 0) return state.summed - first + scan.tooLong;
    // Each row but the input's last waits for the row below it.
    if (scan.rows < first + (scan.reachesEnd ? 1 : 2)) {
      state.done = scan.reachesEnd;
      return 0;
    }
    const std::size_t last = scan.reachesEnd ? scan.rows - 1 : scan.rows - 2;
    const std::size_t from = state.rowStart[first];
    const std::size_t to = state.rowStart[last + 1];  // past the last row's line feed
    std::memset(state.ends + kLeadWords + from / 64, 0, (to / 64 - from / 64 + 2) * sizeof state.ends[0]);
    markRows(state, first, last);
    addCounted<Target>(state, text + state.next, state.next, from / 64, (to - 1) / 64);

    state.summed += last + 1 - first;
    if (scan.reachesEnd) {
      state.done = true;
      return 0;
    }
    state.next += state.rowStart[last];
    state.hasAbove = true;
    if (!scan.cut) return 0;
  }
}

// The kernel made of the walk above for one target.
template <class Target>
constexpr Kernel kernelFor(std::string_view name) {
  return {name, &advance<Target>, &Target::classify64};
}

}  // namespace schema::walk
