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
// | hook                                                | needed | kernels            |
// |-----------------------------------------------------|--------|--------------------|
// | classify64(p, digits, symbols, lineFeeds, returns)  | yes    | scalar, sse2, avx2 |
// | shortSum64(p, first, lastDigits, digits)            | no     | sse2, avx2         |
//
// classify64 sets one bit per byte of the 64 at p, bit i for p[i]: in `digits` for '0' to '9', in
// `symbols` for the symbol bytes (schema/tokens.h), in `lineFeeds` for '\n', in `returns` for '\r'.
// shortSum64 is described at HasShortSum (schema/values.h); without it, every counted number is
// read on its own.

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
  Scan scan;
  std::size_t rowBegin = 0;
  std::uint64_t symbolBefore = 0;       // bit 0: the byte before the word is a symbol byte
  auto endRow = [&](std::size_t end) {  // the row from rowBegin ends at byte `end`
    const std::size_t raw = end - rowBegin;
    if (raw > kMaxRowBytes) return false;
    const bool returned = raw > 0 && chunk[end - 1] == '\r';
    if (returned) starts[(end - 1) / 64] &= ~(std::uint64_t{1} << ((end - 1) % 64));
    state.rowStart[scan.rows] = static_cast<std::uint32_t>(rowBegin);
    state.rowLength[scan.rows] = static_cast<std::uint32_t>(raw - (returned ? 1 : 0));
    ++scan.rows;
    rowBegin = end + 1;
    return true;
  };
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
    // A line feed parts rows: it starts no run, nor does the byte after it follow one.
    symbols &= ~lineFeeds;
    digits[at / 64] = digitBits;
    starts[at / 64] = symbols & ~((symbols << 1) | symbolBefore);
    symbolBefore = symbols >> 63;
    for (; lineFeeds != 0 && scan.rows < kChunkRows; lineFeeds &= lineFeeds - 1) {
      if (!endRow(at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)))) {
        scan.tooLong = scan.rows + 1;
        return scan;
      }
    }
    if (scan.rows == kChunkRows) {
      scan.cut = true;
      break;
    }
    // 65,536 bytes without a line feed: the row cannot fit, wherever it ends.
    if ((have - at < 64 ? have : at + 64) - rowBegin > kMaxRowBytes) {
      scan.tooLong = scan.rows + 1;
      return scan;
    }
  }
  if (!scan.cut && atEnd) {
    scan.reachesEnd = true;
    if (rowBegin < have && !endRow(have)) {
      scan.tooLong = scan.rows + 1;
      return scan;
    }
  }
  state.rowStart[scan.rows] = static_cast<std::uint32_t>(rowBegin);
  // Clear what the masks hold past the last row: the start of a row not yet whole, or what an
  // earlier chunk left.
  const std::size_t end = rowBegin < have ? rowBegin : have;
  const std::uint64_t kept = end % 64 == 0 ? 0 : (std::uint64_t{1} << (end % 64)) - 1;
  digits[end / 64] &= kept;
  starts[end / 64] &= kept;
  for (std::size_t w = end / 64 + 1; w < end / 64 + 4; ++w) digits[w] = starts[w] = 0;
  return scan;
}

// Marks the counted numbers of rows `first` to `last` of the chunk, of `rows`. A row of up to 62
// bytes takes one word of each mask, read from its column -1 so that the near columns of all its
// digits lie in it; each row's run starts are read once and serve as the row below, the row
// itself and the row above in turn. Longer rows go word by word (markRow), and rows of one
// width between rows as wide go as one stream (markStream).
static inline void markRows(WalkState& state, std::size_t first, std::size_t last, std::size_t rows) {
  const std::uint32_t* const rowStart = state.rowStart;
  const std::uint32_t* const rowLength = state.rowLength;
  auto stride = [&](std::size_t i) { return rowStart[i + 1] - rowStart[i]; };
  // Bit k: a run of row i starts at column k - 1.
  auto startsOf = [&](std::size_t i) {
    const std::size_t bits = rowLength[i] + 1;
    const std::uint64_t from = bitsFrom(state.starts, static_cast<std::ptrdiff_t>(rowStart[i]) - 1);
    return bits >= 64 ? from : from & ((std::uint64_t{1} << bits) - 1);
  };
  auto spanOf = [&](std::size_t i) { return RowSpan{rowStart[i], rowLength[i]}; };
  std::uint64_t above = first > 0 ? startsOf(first - 1) : 0;
  std::uint64_t here = startsOf(first);
  // The strides of the rows before and at i; a missing row has none that matches.
  std::uint32_t strideAbove = first > 0 ? stride(first - 1) : 0;
  std::uint32_t strideHere = stride(first);
  for (std::size_t i = first; i <= last; ++i) {
    const bool hasBelow = i + 1 < rows;
    const std::uint32_t strideBelow = hasBelow ? stride(i + 1) : 0;
    // A row of the width of the rows above and below it goes in a stream with them.
    if (strideAbove == strideHere && strideHere == strideBelow && i > 0 && hasBelow) {
      std::size_t end = i;
      while (end < last && end + 2 < rows && stride(end + 2) == strideHere) ++end;
      markStream(state, rowStart[i], rowStart[end] + rowLength[end], strideHere);
      i = end;
      above = startsOf(i);
      here = i + 1 < rows ? startsOf(i + 1) : 0;
      strideAbove = strideHere;
      strideHere = i + 1 < rows ? stride(i + 1) : 0;
      continue;
    }
    const std::uint64_t below = hasBelow ? startsOf(i + 1) : 0;
    const std::size_t length = rowLength[i];
    if (length > 62) {
      markRow(state, i > 0 ? spanOf(i - 1) : RowSpan{}, spanOf(i), hasBelow ? spanOf(i + 1) : RowSpan{});
    } else if (const std::uint64_t digits = bitsFrom(state.digits, rowStart[i]) & ((std::uint64_t{1} << length) - 1);
               digits != 0) {
      const std::uint64_t starts = above | here | below;
      // Digits of at most 62 bits: no carry out of the word.
      const std::uint64_t near = starts | (starts >> 1) | (starts >> 2);
      const std::uint64_t ends = (digits + (digits & near)) & ~digits;
      if (ends != 0) addBits(state.ends, rowStart[i], ends);
    }
    above = here;
    here = below;
    strideAbove = strideHere;
    strideHere = strideBelow;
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
    markRows(state, first, last, scan.rows);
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
