#pragma once

// The first pass over a chunk: every byte classified once, 64 at a time, into the chunk's masks,
// and its rows found from their line feeds, which give the row table.
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set, and call the compiler's builtins
// rather than the inline functions of <bit>, whose one definition the linker could take from any
// kernel file.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "schema/limits.h"
#include "schema/narrow_rows.h"
#include "schema/walk_state.h"

namespace schema::walk {

// A chunk of narrow rows that meets a wider row after this many bytes ends before it, rather than
// build its row table for them; below it, the table is built from the line feeds kept.
inline constexpr std::size_t kNarrowStretch = 4096;

// How far ahead of the word it classifies the scan asks for the text: a mapped file's pages are
// in memory but not in the cache, and the processor's own prefetching stops at each 4 KiB page.
// Near the end of the text the address is held at its end, so that it stays a pointer into it.
inline constexpr std::size_t kPrefetchAhead = 4096;

// The scan classifies this many words, then takes their rows: few enough that a chunk cut short
// by its rows wastes little, and enough for its loops to run at speed.
inline constexpr std::size_t kScanBlock = 64;

// What scanChunk found from state.next on.
struct Scan {
  std::size_t rows = 0;      // whole rows in the row table
  std::size_t runs = 0;      // the runs of rows of one stride they make
  bool cut = false;          // it stopped at a limit of the chunk, with more text after it
  bool reachesEnd = false;   // its last row is the input's last
  std::size_t tooLong = 0;   // the 1-based row of the chunk that does not fit the line buffer, or 0
  bool narrow = false;       // every row is narrow, and the row table is left empty
  std::size_t wholeEnd = 0;  // one byte past the last line feed taken
};

// The line feeds of a word of rows of `stride` bytes (1 to 64) whose first line feed is bit 0.
constexpr std::uint64_t lineFeedsEvery(std::size_t stride) {
  std::uint64_t bits = 0;
  for (std::size_t bit = 0; bit < 64; bit += stride) bits |= std::uint64_t{1} << bit;
  return bits;
}
inline constexpr auto kLineFeedsEvery = [] {
  std::array<std::uint64_t, 65> table{};
  for (std::size_t stride = 1; stride <= 64; ++stride) table[stride] = lineFeedsEvery(stride);
  return table;
}();

// Whether the line feeds `lineFeeds` of the word at `at` end rows of `stride` bytes (1 to 64), the
// first of them a row that began at `rowBegin`, and no others.
static inline bool endsRowsOf(std::size_t stride, std::uint64_t lineFeeds, std::size_t at, std::size_t rowBegin) {
  const std::size_t first = static_cast<std::size_t>(__builtin_ctzll(lineFeeds));
  const std::size_t last = 63 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
  return at + first + 1 - rowBegin == stride &&
         lineFeeds == ((kLineFeedsEvery[stride] << first) & (~std::uint64_t{0} >> (63 - last)));
}

// Classifies the text from state.next into the chunk's masks and its row table: the whole rows
// there, up to kChunkBytes bytes and kChunkRuns runs, and with `atEnd` the bytes after the last
// line feed as the last row. A word whose line feeds go on with the last run's stride adds them
// to it at once. A carriage return that ends a row is no part of it, so its start bit is cleared.
// The masks are cleared past the last row. The table waits while every row is narrow, since such
// a chunk needs only its line feeds, and is built from the line feeds kept when a wider row comes.
// (Called once a chunk; kept out of advance so that its loop has the registers to itself.)
template <class Target>
[[gnu::noinline]] Scan scanChunk(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  const char* const chunk = text + state.next;
  const std::size_t have = available - state.next;
  std::uint64_t* const digits = state.digits + kLeadWords;
  std::uint64_t* const starts = state.starts + kLeadWords;
  std::uint64_t* const keptLineFeeds = state.lineFeeds + kLeadWords;
  Scan scan;
  scan.narrow = true;
  std::size_t rowBegin = 0;        // where the row not yet ended begins
  std::size_t stride = 0;          // the stride of the last run; 0 before the first
  std::uint64_t symbolBefore = 0;  // bit 0: the byte before the word is a symbol byte
  std::uint64_t returnBefore = 0;  // bit 63: the byte before the word is a carriage return
  // Whether every narrow row so far has one stride, and which.
  bool oneStride = true;
  std::size_t narrowStride = 0;
  // Ends the row from rowBegin at byte `end`, its line feed (or the end of the input); false when
  // the table has no room for it. A row of more than 64 bytes joins the run before it where it
  // has its stride; shorter rows join a run only by whole words of line feeds, so that the walk's
  // loop over the runs keeps a steady course through rows of a few bytes of every width.
  auto endRow = [&](std::size_t end) {
    if (end + 1 - rowBegin == stride && stride > 64) {
      ++state.runRows[scan.runs - 1];
      ++scan.rows;
      rowBegin = end + 1;
      return true;
    }
    if (scan.runs == kChunkRuns) return false;
    stride = end + 1 - rowBegin;
    state.runStart[scan.runs] = static_cast<std::uint32_t>(rowBegin);
    state.runStride[scan.runs] = static_cast<std::uint32_t>(stride);
    state.runRows[scan.runs] = 1;
    ++scan.runs;
    ++scan.rows;
    rowBegin = end + 1;
    return true;
  };
  // Adds to the table the rows that the line feeds `lineFeeds` of the word at `at` end; false
  // when it has no room for one. Line feeds that go on with the last run's stride join it.
  auto tableRows = [&](std::size_t at, std::uint64_t lineFeeds) {
    if (stride != 0 && stride <= 64 && endsRowsOf(stride, lineFeeds, at, rowBegin)) {
      const auto ended = static_cast<std::size_t>(__builtin_popcountll(lineFeeds));
      state.runRows[scan.runs - 1] += static_cast<std::uint32_t>(ended);
      scan.rows += ended;
      rowBegin = at + 64 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
      return true;
    }
    for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1) {
      if (!endRow(at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)))) return false;
    }
    return true;
  };
  // Classifies the word w into the masks, of whose line feeds it keeps `inText`: the bytes past
  // the text, which the last word may read, end no row.
  auto classifyWord = [&](std::size_t w, const char* prefetch, std::uint64_t inText) __attribute__((always_inline)) {
    std::uint64_t digitBits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    std::uint64_t returns = 0;
    __builtin_prefetch(prefetch);
    Target::classify64(chunk + 64 * w, digitBits, symbols, lineFeeds, returns);
    lineFeeds &= inText;
    keptLineFeeds[w] = lineFeeds;
    // A line feed parts rows: it starts no run, nor does the byte after it follow one. Nor does
    // a carriage return just before it, which is no part of the row.
    symbols &= ~lineFeeds;
    std::uint64_t wordStarts = symbols & ~((symbols << 1) | symbolBefore);
    wordStarts &= ~(returns & (lineFeeds >> 1));
    if ((lineFeeds & (returnBefore >> 63)) != 0) starts[w - 1] &= ~(std::uint64_t{1} << 63);
    digits[w] = digitBits;
    starts[w] = wordStarts;
    symbolBefore = symbols >> 63;
    returnBefore = returns;
  };
  // Classifies the words [from, to) in tight loops: those whose prefetch stays within the text,
  // then the others, the prefetch held at the text's end so that it stays a pointer into it, and
  // the last, whose line feeds past the text are dropped.
  const std::size_t wholeWords = have / 64;
  const std::size_t prefetchedWords = have > kPrefetchAhead ? (have - kPrefetchAhead) / 64 : 0;
  auto classifyWords = [&](std::size_t from, std::size_t to) {
    std::size_t w = from;
    for (const std::size_t end = std::min(to, prefetchedWords); w < end; ++w)
      classifyWord(w, chunk + 64 * w + kPrefetchAhead, ~std::uint64_t{0});
    for (const std::size_t end = std::min(to, wholeWords); w < end; ++w)
      classifyWord(w, chunk + have, ~std::uint64_t{0});
    if (w < to) classifyWord(w, chunk + have, (std::uint64_t{1} << (have % 64)) - 1);
  };
  // Takes the rows that the line feeds of the word at `at` end into the table; false when the
  // scan stops there, at a row too long (scan.tooLong) or a full table (scan.cut).
  auto tableWord = [&](std::size_t at, std::uint64_t lineFeeds) {
    // A word without line feeds comes here only where narrow rows give way to a wider one, in the
    // first kNarrowStretch bytes, where no row is too long yet; tableBlock checks the row after.
    if (lineFeeds == 0) return true;
    if (at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) - rowBegin > kMaxRowBytes) {
      scan.tooLong = scan.rows + 1;
      return false;
    }
    if (tableRows(at, lineFeeds)) return true;
    scan.cut = true;
    return false;
  };
  // Takes the rows of the word at `at` whose line feeds are `lineFeeds`: while every row is
  // narrow, only their line feeds are counted. False when the scan stops there.
  auto takeWord = [&](std::size_t at, std::uint64_t lineFeeds) {
    if (!scan.narrow) return tableWord(at, lineFeeds);
    // The first row that ends here, or the row begun before it, is narrow still.
    const std::size_t reach =
        lineFeeds != 0 ? at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) + 1 : std::min(have, at + 64) + 1;
    if (reach - rowBegin > kNarrowStride) {
      if (at >= kNarrowStretch) {
        scan.cut = true;
        return false;
      }
      // A wider row after a few narrow ones: the table of those from their line feeds, then of
      // the rows of this word.
      scan.narrow = false;
      scan.rows = 0;
      rowBegin = 0;
      for (std::size_t w = 0; w < at / 64; ++w) {
        if (keptLineFeeds[w] != 0 && !tableRows(64 * w, keptLineFeeds[w])) {
          scan.cut = true;
          return false;
        }
      }
      return tableWord(at, lineFeeds);
    }
    if (lineFeeds != 0) {
      if (oneStride) {
        if (narrowStride == 0) narrowStride = at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) + 1;
        oneStride = endsRowsOf(narrowStride, lineFeeds, at, rowBegin);
      }
      scan.rows += static_cast<std::size_t>(__builtin_popcountll(lineFeeds));
      rowBegin = at + 64 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
    }
    return true;
  };
  // A block of words at a time: classified, then taken into rows, so that the classifying loop
  // keeps its registers to itself, while the scan stops within a block of where a row stops it.
  const std::size_t limit = std::min(have, kChunkBytes);
  const std::size_t words = (limit + 63) / 64;
  // The words the chunk before kept (keepClassified) are not classified again, but for the
  // byte before the first word classified, which that word carries on from.
  const std::size_t keptWords = state.classified / 64;
  if (keptWords != 0) {
    std::uint64_t digitBits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    std::uint64_t returns = 0;
    Target::classify64(chunk + 64 * keptWords - 64, digitBits, symbols, lineFeeds, returns);
    symbolBefore = (symbols & ~lineFeeds) >> 63;
  }
  // Takes the rows of the words [from, to) into the table: those of the words with line feeds,
  // found first so that the words without any cost no branch on it, which ragged rows would
  // mispredict. False when the scan stops there.
  auto tableBlock = [&](std::size_t from, std::size_t to) {
    std::uint64_t withLineFeeds = 0;  // bit k: word from + k has line feeds
    for (std::size_t w = from; w < to; ++w) withLineFeeds |= std::uint64_t{keptLineFeeds[w] != 0} << (w - from);
    for (; withLineFeeds != 0; withLineFeeds &= withLineFeeds - 1) {
      const std::size_t w = from + static_cast<std::size_t>(__builtin_ctzll(withLineFeeds));
      if (!tableWord(64 * w, keptLineFeeds[w])) return false;
    }
    // The row not yet ended must still fit.
    if (std::min(have, 64 * to) - rowBegin <= kMaxRowBytes) return true;
    scan.tooLong = scan.rows + 1;
    return false;
  };
  bool stopped = false;
  for (std::size_t block = 0; block < words && !stopped; block += kScanBlock) {
    const std::size_t blockEnd = std::min(words, block + kScanBlock);
    classifyWords(std::min(std::max(block, keptWords), blockEnd), blockEnd);
    std::size_t w = block;
    // While the rows are narrow, word by word, since a word with no line feed ends that.
    for (; w < blockEnd && scan.narrow; ++w) {
      if (!takeWord(64 * w, keptLineFeeds[w])) {
        stopped = true;
        break;
      }
    }
    if (!stopped && w < blockEnd) stopped = !tableBlock(w, blockEnd);
    if (scan.tooLong != 0) return scan;
  }
  if (!stopped && have > kChunkBytes) scan.cut = true;
  // Narrow rows of one stride are one run of the table, which the stream of rows of one width
  // walks with less work, and with none where they hold no digits.
  if (scan.narrow && oneStride && scan.rows > 0) {
    state.runStart[0] = 0;
    state.runStride[0] = static_cast<std::uint32_t>(narrowStride);
    state.runRows[0] = static_cast<std::uint32_t>(scan.rows);
    scan.runs = 1;
    stride = narrowStride;
    scan.narrow = false;
  }
  scan.wholeEnd = rowBegin;
  if (!scan.cut && atEnd) {
    if (rowBegin < have) {  // the bytes after the last line feed: the last row
      if (chunk[have - 1] == '\r') starts[(have - 1) / 64] &= ~(std::uint64_t{1} << ((have - 1) % 64));
      if (scan.narrow) {
        ++scan.rows;
        rowBegin = have + 1;
      } else {
        scan.cut = !endRow(have);
      }
    }
    scan.reachesEnd = !scan.cut;
  }
  // Past the last row: two rows of no bytes, and masks cleared of the start of a row not yet
  // whole, or of what an earlier chunk left.
  state.runStart[scan.runs] = static_cast<std::uint32_t>(rowBegin);
  state.runStride[scan.runs] = 1;
  state.runRows[scan.runs] = 2;
  const std::size_t end = rowBegin < have ? rowBegin : have;
  const std::uint64_t kept = end % 64 == 0 ? 0 : (std::uint64_t{1} << (end % 64)) - 1;
  digits[end / 64] &= kept;
  starts[end / 64] &= kept;
  keptLineFeeds[end / 64] &= kept;
  for (std::size_t w = end / 64 + 1; w < end / 64 + 4; ++w) digits[w] = starts[w] = keptLineFeeds[w] = 0;
  return scan;
}

}  // namespace schema::walk
