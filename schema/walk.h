#pragma once

// The walk over the rows of the schema, written once for every target.
//
// Words, one meaning each:
// - row: the bytes between two line feeds; its width is its bytes without the line feed, its
//   stride its width and the line feed, the distance from its start to the next row's;
// - word: 64 bytes of text, and the 64 bits of a mask that stand for them, bit b for byte b;
// - group: eight words of a mask, which the row marking takes at once (schema/word_group.h);
// - block: the kScanBlock words the scan classifies before it takes their rows;
// - chunk: the whole rows, at most kChunkBytes, that the walk takes at a time;
// - run: rows of one stride next to each other in the chunk's row table;
// - target: an instruction set the walk is compiled for (scalar, sse2, avx2, avx512), whose file
//   in schema/ is named for it; the walk compiled for it is its kernel (schema/kernels.h).
//
// It takes the text a chunk at a time and makes three passes over each chunk while it is in the
// cache:
// - classify every byte once, 64 at a time, into masks of digits and of symbol-run starts in
//   text order, and find the rows' line feeds, which give the row table (scanChunk);
// - decide every row from its masks and those of the rows above and below it, read from the
//   chunk's masks at the rows' starts, and mark the end of each number that counts (markRows);
//   rows of one width between rows as wide go as one stream of bits instead, the rows above and
//   below being the same masks one stride away (markStream in schema/rows.h);
// - read the values of the marked numbers from their digits (addCounted in schema/values.h).
// The ways a run of rows is marked, all chosen in markRows and advance: the stream; a row of up to
// kShortRow columns in one word; a longer one as a group (markRowGroup) or in steps (markRow); and
// for a chunk of narrow rows, which needs no row table, a row at a time from their line feeds
// (markNarrowRows), all at once by a target that can, or, where no row has more than one byte, a
// word of rows at a time (markRowsOfAtMostOneByte). The last row of a chunk waits for the row
// below it, so the next chunk begins at the row before it, which stands above it and is not
// summed again; the masks of those two rows are kept for it (keepClassified) rather than
// classified again.
//
// Which numbers count is decided by one rule (schema/rule.h), written once over a group of words
// of the masks; the stream and the rows that fit a group are marked a group at a time
// (schema/rows.h) over the target's vector layer (schema/word_group.h), plain rows a word at a time.
//
// What a target provides, as members of a type declared in an unnamed namespace of its kernel
// file (so that every instantiation has internal linkage and keeps the instruction set its file is
// compiled for):
//
// | member                                                  | needed | kernels                    |
// |---------------------------------------------------------|--------|----------------------------|
// | classify64(p, digits, symbols, lineFeeds, returns)      | yes    | scalar, sse2, avx2, avx512 |
// | Group, SmallGroup, kRowsByGroup                         | yes    | scalar, sse2, avx2, avx512 |
// | shortSum64(p, first, lastDigits, digits)                | no     | sse2                       |
// | Sums, shortSum64(..., sums), sumCounted64, addSums      | no     | avx2, avx512               |
// | markNarrowRows(state, from, to)                         | no     | avx512                     |
//
// classify64 sets one bit per byte of the 64 at p, bit i for p[i]: in `digits` for '0' to '9', in
// `symbols` for the symbol bytes (schema/tokens.h), in `lineFeeds` for '\n', in `returns` for '\r'.
// Group is the target's vector layer, or walk::PortableGroup, and SmallGroup a group of fewer
// words where the target has one (or Group again), for the rows that fit it; kRowsByGroup says
// whether rows of more than kShortRow columns are marked a group at a time, which pays only where
// the group is a vector. The value hooks are described at HasShortSum and KeepsSums (schema/values.h):
// shortSum64 takes the counted numbers of one to three digits, sumCounted64 those of more; a
// target without them has those numbers read on their own. markNarrowRows, described at
// MarksNarrowRows, is a target's own algorithm, where byte permutes across 64 bytes win.

#include <algorithm>
#include <array>
#include <cassert>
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

// A target may also mark the counted numbers of a chunk of narrow rows all at once, as
// Target::markNarrowRows(state, from, to), which does what markNarrowRows (schema/rows.h) does a
// row at a time: it marks those of the chunk's bytes [from, to), whole rows of a chunk whose rows
// are all at most kNarrowStride bytes with their line feeds, from the masks and state.lineFeeds.
template <class Target>
concept MarksNarrowRows = requires(WalkState& state, std::size_t at) {
  Target::markNarrowRows(state, at, at);
};

// The widest stride (a row's bytes and its line feed) of a narrow row: every 64-byte word of
// narrow rows holds a line feed, so each byte's neighbours above and below lie within a word of it.
inline constexpr std::size_t kNarrowStride = 64;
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

// Goes through the rows of the chunk's runs in order, the two rows of no bytes after its last.
class RowCursor {
 public:
  RowCursor(const WalkState& state, std::size_t row) : state_(state) { skip(row); }
  [[nodiscard]] std::size_t start() const { return start_; }
  [[nodiscard]] std::size_t stride() const { return state_.runStride[run_]; }
  // The rows from this one to the last of its run.
  [[nodiscard]] std::size_t leftInRun() const { return state_.runRows[run_] - index_; }
  void next() {
    if (++index_ < state_.runRows[run_]) {
      start_ += state_.runStride[run_];
    } else {
      ++run_;
      index_ = 0;
      start_ = state_.runStart[run_];
    }
  }
  // Moves `rows` rows on.
  void skip(std::size_t rows) {
    while (rows >= leftInRun()) {
      rows -= leftInRun();
      ++run_;
      index_ = 0;
      start_ = state_.runStart[run_];
    }
    index_ += rows;
    start_ += rows * state_.runStride[run_];
  }

 private:
  const WalkState& state_;
  std::size_t run_ = 0;
  std::size_t index_ = 0;
  std::size_t start_ = state_.runStart[0];
};

// Marks the counted numbers of rows `first` to `last` of the chunk. Rows of one width between
// rows as wide go as one stream (markStream); other rows of up to kShortRow bytes take one load
// of each mask, from their column -1 so that the near columns of all their digits lie in it, and
// each row's run starts read once serve as the row below, the row itself and the row above in
// turn; longer rows go as one group of words where the target's group is a vector and the row
// fits it (markRowGroup), or else kShortRow columns a step (markRow).
template <class Target>
[[gnu::noinline]] static void markRows(WalkState& state, std::size_t first, std::size_t last) {
  // Bit k: a run of the row of `bytes` bytes at `start` starts at column k - 1.
  // (lowBits, but for a count never below 1: one compare the less in this loop.)
  auto startsOf = [&](std::size_t start, std::size_t bytes) {
    const std::uint64_t from = bitsNear(state.starts, static_cast<std::ptrdiff_t>(start) - 1);
    return bytes + 1 >= 64 ? from : from & ((std::uint64_t{1} << (bytes + 1)) - 1);
  };
  // None above the first row of the input, which a stream cannot start from.
  std::size_t widthAbove = kNoWidth;
  std::size_t startAbove = 0;
  std::uint64_t above = 0;
  RowCursor below(state, first > 0 ? first - 1 : first);
  if (first > 0) {
    startAbove = below.start();
    widthAbove = below.stride() - 1;
    above = startsOf(startAbove, widthAbove);
    below.next();
  }
  std::size_t startHere = below.start();
  std::size_t widthHere = below.stride() - 1;
  std::uint64_t here = startsOf(startHere, widthHere);
  below.next();
  for (std::size_t i = first; i <= last; ++i) {
    const std::size_t startBelow = below.start();
    const std::size_t widthBelow = below.stride() - 1;
    const std::uint64_t rowBelow = startsOf(startBelow, widthBelow);
    if (widthAbove == widthHere && widthHere == widthBelow) {
      // Rows i - 1, i and i + 1 are as wide: the stream takes row i up to the last but one of the
      // run of row i + 1, beyond which the cursor cannot see how wide the rows are.
      const std::size_t end = std::min(i + below.leftInRun(), last + 1);  // past the stream's rows
      const std::size_t stride = widthHere + 1;
      // Rows of no bytes have nothing to mark.
      if (widthHere != 0) markStream<Target>(state, startHere, startHere + (end - 1 - i) * stride + widthHere, stride);
      below.skip(end - i);
      startAbove = startHere + (end - 1 - i) * stride;
      startHere = startAbove + stride;
      widthHere = below.start() - startHere - 1;  // the row at `end`, up to the cursor's
      above = startsOf(startAbove, widthAbove);
      here = startsOf(startHere, widthHere);
      i = end - 1;
      continue;
    }
    if (widthHere > kShortRow) {
      const RowSpan spanAbove = widthAbove != kNoWidth ? RowSpan{startAbove, widthAbove} : RowSpan{};
      const RowSpan row{startHere, widthHere};
      const RowSpan spanBelow{startBelow, widthBelow};
      // As one group where it fits one and the group is a vector, the smaller group first: in
      // plain code a group of eight words does more work than the steps that most such rows need.
      using SmallGroup = typename Target::SmallGroup;
      using Group = typename Target::Group;
      if (Target::kRowsByGroup && widthHere <= kRowOf<SmallGroup>) {
        markRowGroup<SmallGroup>(state, spanAbove, row, spanBelow);
      } else if (Target::kRowsByGroup && widthHere <= kRowOf<Group>) {
        markRowGroup<Group>(state, spanAbove, row, spanBelow);
      } else {
        markRow(state, spanAbove, row, spanBelow);
      }
    } else if (const std::uint64_t digits = bitsNear(state.digits, static_cast<std::ptrdiff_t>(startHere)) &
                                            ((std::uint64_t{1} << widthHere) - 1);
               digits != 0) {
      // Digits of at most kShortRow bits: no carry out of the word.
      bool noCarry = false;
      const std::uint64_t ends = countedEndsFromColumnBefore(digits, above | here | rowBelow, noCarry);
      if (ends != 0) addBits(state.ends, startHere, ends);
    }
    above = here;
    here = rowBelow;
    widthAbove = widthHere;
    widthHere = widthBelow;
    startAbove = startHere;
    startHere = startBelow;
    below.next();
  }
}

// Moves the masks of the chunk's bytes [from, to), whole rows that the scan classified, to the
// front of the masks for the next chunk, which begins at `from`: whole words of them, which the
// next scan does not classify again. Rows as long as a good part of a chunk would otherwise have
// the two rows each chunk shares with the next classified twice.
static inline void keepClassified(WalkState& state, std::size_t from, std::size_t to) {
  assert(from <= to);
  const std::size_t words = (to - from) / 64;
  const std::size_t shift = from % 64;
  for (std::uint64_t* const mask : {state.digits, state.starts, state.lineFeeds}) {
    std::uint64_t* const into = mask + kLeadWords;
    const std::uint64_t* const source = into + from / 64;
    if (shift == 0) {
      std::memmove(into, source, words * sizeof *into);
      continue;
    }
    // Each word is read before the word below it is written, so the two may overlap.
    std::uint64_t low = source[0];
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t high = source[w + 1];
      into[w] = (low >> shift) | (high << (64 - shift));
      low = high;
    }
  }
  state.classified = 64 * words;
}

// Where the rows a chunk walks lie: from the start of the first to past the last one's line
// feed, and where the last one starts.
struct RowBounds {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t lastStart = 0;
};

// The bounds of rows `first` to `last` of the row table.
static inline RowBounds tableBounds(const WalkState& state, std::size_t first, std::size_t last) {
  RowBounds bounds;
  RowCursor row(state, first);
  bounds.from = row.start();
  row.skip(last - first);
  bounds.lastStart = row.start();
  row.next();
  bounds.to = row.start();
  return bounds;
}

// The byte one past the last line feed before byte `at` of a chunk (0 where there is none), from
// the line feeds kept.
static inline std::size_t rowStartBefore(const WalkState& state, std::size_t at) {
  const std::uint64_t* const lineFeeds = state.lineFeeds + kLeadWords;
  std::size_t w = at / 64;
  std::uint64_t bits = at % 64 == 0 ? 0 : lineFeeds[w] & ((std::uint64_t{1} << (at % 64)) - 1);
  while (bits == 0) {
    if (w == 0) return 0;
    bits = lineFeeds[--w];
  }
  return 64 * w + 64 - static_cast<std::size_t>(__builtin_clzll(bits));
}

// The bounds of the rows a chunk of narrow rows walks, from row `first` (0 or 1) to the last of
// the input or the last but one of the chunk, of a chunk of `have` bytes.
static inline RowBounds narrowBounds(const WalkState& state, const Scan& scan, std::size_t first, std::size_t have) {
  RowBounds bounds;
  bounds.from = first == 0 ? 0 : static_cast<std::size_t>(__builtin_ctzll(state.lineFeeds[kLeadWords])) + 1;
  if (scan.reachesEnd && scan.wholeEnd < have) {  // a last row without a line feed
    bounds.to = have;
    bounds.lastStart = scan.wholeEnd;
  } else {
    // The last row walked ends at the last line feed taken, or, with a row after it that waits
    // for the row below, at the line feed before.
    bounds.to = scan.reachesEnd ? scan.wholeEnd : rowStartBefore(state, scan.wholeEnd - 1);
    bounds.lastStart = rowStartBefore(state, bounds.to - 1);
  }
  return bounds;
}

template <class Target>
std::size_t advance(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  // The text goes on from where release() left it, and never shrinks.
  assert(available >= state.searched && state.next <= available);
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
    const RowBounds rows =
        scan.narrow ? narrowBounds(state, scan, first, available - state.next) : tableBounds(state, first, last);
    std::memset(state.ends + kLeadWords + rows.from / 64, 0,
                (rows.to / 64 - rows.from / 64 + 2) * sizeof state.ends[0]);
    if (!scan.narrow) {
      markRows<Target>(state, first, last);
    } else if (rowsOfAtMostOneByte(state, scan.reachesEnd ? available - state.next : scan.wholeEnd)) {
      markRowsOfAtMostOneByte(state, rows.from, rows.to);
    } else if constexpr (MarksNarrowRows<Target>) {
      Target::markNarrowRows(state, rows.from, rows.to);
    } else {
      markNarrowRows(state, rows.from, rows.to);
    }
    // The next chunk's scan reads on from the last line feed this one took.
    const std::size_t scanned = std::min(available, state.next + scan.wholeEnd);
    addCounted<Target>(state, text + state.next, state.next, rows.from / 64, (rows.to - 1) / 64, text + scanned,
                       std::min(available - scanned, kChunkBytes));

    state.summed += last + 1 - first;
    if (scan.reachesEnd) {
      state.done = true;
      return 0;
    }
    keepClassified(state, rows.lastStart, scan.wholeEnd);
    state.next += rows.lastStart;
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
