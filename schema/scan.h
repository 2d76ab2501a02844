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
#include <concepts>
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
  bool mayCount = true;      // the chunk holds a digit and a run start: else no number counts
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
  const std::size_t firstBit = static_cast<std::size_t>(__builtin_ctzll(lineFeeds));
  const std::size_t lastBit = 63 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
  return at + firstBit + 1 - rowBegin == stride &&
         lineFeeds == ((kLineFeedsEvery[stride] << firstBit) & (~std::uint64_t{0} >> (63 - lastBit)));
}

// A target may also offer a lighter classification for text without carriage returns, in which
// a carriage return is taken as any other symbol byte: Target::classifyWithoutReturns64(p, digits,
// symbols, lineFeeds, returns) classifies as classify64 does but for that, and notes any carriage
// return among the 64 bytes in `returns` (a Target::Returns, none from Target::noReturns()), which
// Target::anyReturns(returns) tells. It reads no byte past the 64.
template <class Target>
concept ClassifiesWithoutReturns = requires(const char* p, std::uint64_t& bits, typename Target::Returns& returns) {
  { Target::noReturns() } -> std::same_as<typename Target::Returns>;
  Target::classifyWithoutReturns64(p, bits, bits, bits, returns);
  { Target::anyReturns(returns) } -> std::same_as<bool>;
};

// Both classifications of a target, from its Target::classifyBytes<kBeforeLineFeeds>(p, digits,
// symbols, lineFeeds, returns): with true, classify64 (`returns` left alone); with false,
// classifyWithoutReturns64. A target takes them by deriving from this.
template <class Target>
struct ClassifiesBothWays {
  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds) {
    auto unused = Target::noReturns();
    Target::template classifyBytes<true>(p, digits, symbols, lineFeeds, unused);
  }
  template <class Returns>
  static void classifyWithoutReturns64(const char* p, std::uint64_t& digits, std::uint64_t& symbols,
                                       std::uint64_t& lineFeeds, Returns& returns) {
    Target::template classifyBytes<false>(p, digits, symbols, lineFeeds, returns);
  }
};

// Classifies the words of a chunk into its masks, 64 bytes at a time: the scan's inner loop. What
// one word carries to the next (whether its last byte is a symbol byte of a row) is held here
// between blocks of words.
template <class Target>
class WordClassifier {
 public:
  // The words the chunk before kept (keepClassified), `keptWords` of them, are not classified
  // again, but for the byte before the first word classified, which that word carries on from.
  WordClassifier(WalkState& state, const char* chunk, std::size_t have, std::size_t keptWords)
      : returnsSeen_(state.returnsSeen),
        chunk_(chunk),
        have_(have),
        digits_(state.digits + kLeadWords),
        starts_(state.starts + kLeadWords),
        lineFeeds_(state.lineFeeds + kLeadWords),
        wholeWords_(have / 64),
        prefetchedWords_(have > kPrefetchAhead ? (have - kPrefetchAhead) / 64 : 0) {
    for (std::size_t w = 0; w < keptWords; ++w) {
      anyDigits_ |= digits_[w];
      anyStarts_ |= starts_[w];
    }
    if (keptWords != 0) {
      std::uint64_t digits = 0;
      std::uint64_t symbols = 0;
      std::uint64_t lineFeeds = 0;
      Target::classify64(chunk + 64 * keptWords - 64, digits, symbols, lineFeeds);
      symbolBefore_ = symbols >> 63;
    }
  }

  // Classifies the words [from, to). Until the text shows a carriage return, a target that can
  // classifies them without looking for carriage returns before line feeds, and classifies the
  // words again the full way where they hold one; from then on, the full way at once, since text
  // that has one mostly has one in every row.
  void words(std::size_t from, std::size_t to) {
    if constexpr (ClassifiesWithoutReturns<Target>) {
      if (!returnsSeen_) {
        typename Target::Returns returns = Target::noReturns();
        auto withoutReturns = [&returns](const char* p, std::uint64_t& digits, std::uint64_t& symbols,
                                         std::uint64_t& lineFeeds) {
          Target::classifyWithoutReturns64(p, digits, symbols, lineFeeds, returns);
        };
        if (classified(from, to, withoutReturns, [&returns] { return !Target::anyReturns(returns); })) return;
        returnsSeen_ = true;
      }
    }
    auto full = [](const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds) {
      Target::classify64(p, digits, symbols, lineFeeds);
    };
    classified(from, to, full, [] { return true; });
  }

  // Whether a carriage return has been seen, for the chunks after.
  [[nodiscard]] bool returnsSeen() const { return returnsSeen_; }

  // Whether a number of the words classified so far may count: they hold a digit and a run start.
  [[nodiscard]] bool mayCount() const { return anyDigits_ != 0 && anyStarts_ != 0; }

 private:
  struct Carry {
    std::uint64_t symbolBefore;  // bit 0: the byte before the word is a symbol byte of a row
    std::uint64_t anyDigits;     // the words' digits and run starts or'ed together
    std::uint64_t anyStarts;
  };

  // Classifies the words [from, to) by `classify` in tight loops: those whose prefetch stays
  // within the text, then the others, the prefetch held at the text's end so that it stays a
  // pointer into it, and the last, whose line feeds past the text are dropped. What carries between
  // words is kept in locals meanwhile, which the stores to the masks cannot be taken to change,
  // and handed on to the words after where `keep()` says the words are classified as they should
  // be. Returns whether they were.
  template <class Classify, class Keep>
  [[gnu::always_inline]] bool classified(std::size_t from, std::size_t to, const Classify& classify, const Keep& keep) {
    Carry carry{symbolBefore_, anyDigits_, anyStarts_};
    std::size_t w = from;
    for (const std::size_t end = std::min(to, prefetchedWords_); w < end; ++w)
      word(w, chunk_ + 64 * w + kPrefetchAhead, ~std::uint64_t{0}, carry, classify);
    for (const std::size_t end = std::min(to, wholeWords_); w < end; ++w)
      word(w, chunk_ + have_, ~std::uint64_t{0}, carry, classify);
    if (w < to) word(w, chunk_ + have_, (std::uint64_t{1} << (have_ % 64)) - 1, carry, classify);
    if (!keep()) return false;
    symbolBefore_ = carry.symbolBefore;
    anyDigits_ = carry.anyDigits;
    anyStarts_ = carry.anyStarts;
    return true;
  }

  // Classifies the word w into the masks, of whose line feeds it keeps `inText`: the bytes past
  // the text, which the last word may read, end no row.
  template <class Classify>
  [[gnu::always_inline]] void word(std::size_t w, const char* prefetch, std::uint64_t inText, Carry& carry,
                                   const Classify& classify) {
    std::uint64_t digits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    __builtin_prefetch(prefetch);
    // A line feed parts rows: it starts no run, nor does the byte after it follow one. Nor does
    // a carriage return just before it, which is no part of the row: neither is a symbol byte of
    // a row.
    classify(chunk_ + 64 * w, digits, symbols, lineFeeds);
    lineFeeds &= inText;
    lineFeeds_[w] = lineFeeds;
    const std::uint64_t starts = symbols & ~((symbols << 1) | carry.symbolBefore);
    digits_[w] = digits;
    starts_[w] = starts;
    carry.anyDigits |= digits;
    carry.anyStarts |= starts;
    carry.symbolBefore = symbols >> 63;
  }

  bool returnsSeen_;
  const char* chunk_;
  std::size_t have_;
  std::uint64_t* digits_;
  std::uint64_t* starts_;
  std::uint64_t* lineFeeds_;
  std::size_t wholeWords_;
  std::size_t prefetchedWords_;
  std::uint64_t symbolBefore_ = 0;
  std::uint64_t anyDigits_ = 0;
  std::uint64_t anyStarts_ = 0;
};

// Finds the rows of a chunk from the line feeds of its classified words: while every row is
// narrow it only counts them, since such a chunk needs no row table, and when a wider row comes
// it builds the table from the line feeds kept, then takes each word's rows into it. The table
// holds runs of rows of one stride, up to kChunkRuns.
class RowFinder {
 public:
  RowFinder(WalkState& state, Scan& scan, std::size_t have)
      : state_(state), scan_(scan), lineFeeds_(state.lineFeeds + kLeadWords), have_(have) {}

  [[nodiscard]] std::size_t rowBegin() const { return rowBegin_; }

  // Takes the rows of the word at `at` whose line feeds are `lineFeeds`, while every row is
  // narrow: only their line feeds are counted. False when the scan stops there.
  bool narrowWord(std::size_t at, std::uint64_t lineFeeds) {
    // The first row that ends here, or the row begun before it, is narrow still.
    const std::size_t reach =
        lineFeeds != 0 ? at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) + 1 : std::min(have_, at + 64) + 1;
    if (reach - rowBegin_ > kNarrowStride) return widerRow(at, lineFeeds);
    if (lineFeeds != 0) {
      if (oneStride_) {
        if (narrowStride_ == 0) narrowStride_ = at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) + 1;
        oneStride_ = endsRowsOf(narrowStride_, lineFeeds, at, rowBegin_);
      }
      scan_.rows += static_cast<std::size_t>(__builtin_popcountll(lineFeeds));
      rowBegin_ = at + 64 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
    }
    return true;
  }

  // Takes the rows of the words [from, to) into the table: those of the words with line feeds,
  // found first so that the words without any cost no branch on it, which ragged rows would
  // mispredict. False when the scan stops there.
  bool tableBlock(std::size_t from, std::size_t to) {
    std::uint64_t withLineFeeds = 0;  // bit k: word from + k has line feeds
    for (std::size_t w = from; w < to; ++w)
      withLineFeeds |= static_cast<std::uint64_t>(lineFeeds_[w] != 0) << (w - from);
    for (; withLineFeeds != 0; withLineFeeds &= withLineFeeds - 1) {
      const std::size_t w = from + static_cast<std::size_t>(__builtin_ctzll(withLineFeeds));
      if (!tableWord(64 * w, lineFeeds_[w])) return false;
    }
    // The row not yet ended must still fit.
    if (std::min(have_, 64 * to) - rowBegin_ <= kMaxRowBytes) return true;
    scan_.tooLong = scan_.rows + 1;
    return false;
  }

  // After the last block: narrow rows of one stride become one run of the table, which the stream
  // of rows of one width walks with less work, and with none where they hold no digits. With
  // `atEnd` and the scan not cut, the bytes after the last line feed are the last row, with no
  // carriage return at its end (`chunk` holds them, and `starts` their run starts).
  void finish(bool atEnd, const char* chunk, std::uint64_t* starts) {
    if (scan_.narrow && oneStride_ && scan_.rows > 0) {
      state_.runStart[0] = 0;
      state_.runStride[0] = static_cast<std::uint32_t>(narrowStride_);
      state_.runRows[0] = static_cast<std::uint32_t>(scan_.rows);
      scan_.runs = 1;
      stride_ = narrowStride_;
      scan_.narrow = false;
    }
    scan_.wholeEnd = rowBegin_;
    if (!scan_.cut && atEnd) {
      if (rowBegin_ < have_) {
        if (chunk[have_ - 1] == '\r') starts[(have_ - 1) / 64] &= ~(std::uint64_t{1} << ((have_ - 1) % 64));
        if (scan_.narrow) {
          ++scan_.rows;
          rowBegin_ = have_ + 1;
        } else {
          scan_.cut = !endRow(have_);
        }
      }
      scan_.reachesEnd = !scan_.cut;
    }
    // Past the last row: two rows of no bytes.
    state_.runStart[scan_.runs] = static_cast<std::uint32_t>(rowBegin_);
    state_.runStride[scan_.runs] = 1;
    state_.runRows[scan_.runs] = 2;
  }

 private:
  // A wider row after narrow ones in the word at `at`: the chunk ends before it past the first
  // kNarrowStretch bytes; before, the table of the narrow rows is built from their line feeds,
  // then that of the rows of this word.
  bool widerRow(std::size_t at, std::uint64_t lineFeeds) {
    if (at >= kNarrowStretch) {
      scan_.cut = true;
      return false;
    }
    scan_.narrow = false;
    scan_.rows = 0;
    rowBegin_ = 0;
    for (std::size_t w = 0; w < at / 64; ++w) {
      if (lineFeeds_[w] != 0 && !tableRows(64 * w, lineFeeds_[w])) {
        scan_.cut = true;
        return false;
      }
    }
    return tableWord(at, lineFeeds);
  }

  // Takes the rows that the line feeds of the word at `at` end into the table; false when the
  // scan stops there, at a row too long (scan.tooLong) or a full table (scan.cut).
  bool tableWord(std::size_t at, std::uint64_t lineFeeds) {
    // A word without line feeds comes here only where narrow rows give way to a wider one, in the
    // first kNarrowStretch bytes, where no row is too long yet; tableBlock checks the row after.
    if (lineFeeds == 0) return true;
    // One line feed, where the last run's stride of more than 64 bytes puts it: one more row of
    // that run, which fits as the run's first did. (The usual word of rows of a hundred bytes or
    // more, in one check.)
    if (const std::size_t expected = rowBegin_ + stride_ - 1 - at;
        stride_ > 64 && expected < 64 && lineFeeds == std::uint64_t{1} << expected) {
      ++state_.runRows[scan_.runs - 1];
      ++scan_.rows;
      rowBegin_ = at + expected + 1;
      return true;
    }
    if (at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)) - rowBegin_ > kMaxRowBytes) {
      scan_.tooLong = scan_.rows + 1;
      return false;
    }
    if (tableRows(at, lineFeeds)) return true;
    scan_.cut = true;
    return false;
  }

  // Adds to the table the rows that the line feeds `lineFeeds` of the word at `at` end; false
  // when it has no room for one. Line feeds that go on with the last run's stride join it.
  bool tableRows(std::size_t at, std::uint64_t lineFeeds) {
    if (stride_ != 0 && stride_ <= 64 && endsRowsOf(stride_, lineFeeds, at, rowBegin_)) {
      const auto ended = static_cast<std::size_t>(__builtin_popcountll(lineFeeds));
      state_.runRows[scan_.runs - 1] += static_cast<std::uint32_t>(ended);
      scan_.rows += ended;
      rowBegin_ = at + 64 - static_cast<std::size_t>(__builtin_clzll(lineFeeds));
      return true;
    }
    for (; lineFeeds != 0; lineFeeds &= lineFeeds - 1) {
      if (!endRow(at + static_cast<std::size_t>(__builtin_ctzll(lineFeeds)))) return false;
    }
    return true;
  }

  // Ends the row from rowBegin at byte `end`, its line feed (or the end of the input); false when
  // the table has no room for it. A row of more than 64 bytes joins the run before it where it
  // has its stride; shorter rows join a run only by whole words of line feeds, so that the walk's
  // loop over the runs keeps a steady course through rows of a few bytes of every width.
  bool endRow(std::size_t end) {
    if (end + 1 - rowBegin_ == stride_ && stride_ > 64) {
      ++state_.runRows[scan_.runs - 1];
      ++scan_.rows;
      rowBegin_ = end + 1;
      return true;
    }
    if (scan_.runs == kChunkRuns) return false;
    stride_ = end + 1 - rowBegin_;
    state_.runStart[scan_.runs] = static_cast<std::uint32_t>(rowBegin_);
    state_.runStride[scan_.runs] = static_cast<std::uint32_t>(stride_);
    state_.runRows[scan_.runs] = 1;
    ++scan_.runs;
    ++scan_.rows;
    rowBegin_ = end + 1;
    return true;
  }

  WalkState& state_;
  Scan& scan_;
  const std::uint64_t* lineFeeds_;
  std::size_t have_;
  std::size_t rowBegin_ = 0;  // where the row not yet ended begins
  std::size_t stride_ = 0;    // the stride of the last run; 0 before the first
  // Whether every narrow row so far has one stride, and which.
  bool oneStride_ = true;
  std::size_t narrowStride_ = 0;
};

// Classifies the text from state.next into the chunk's masks and finds its rows: the whole rows
// there, up to kChunkBytes bytes and kChunkRuns runs, and with `atEnd` the bytes after the last
// line feed as the last row. A block of words at a time is classified, then its rows are taken,
// so that the classifying loop keeps its registers to itself, while the scan stops within a block
// of where a row stops it. A carriage return that ends a row is no part of it, so its start bit
// is cleared. The masks are cleared past the last row. (Called once a chunk; kept out of advance
// so that its loop has the registers to itself.)
template <class Target>
[[gnu::noinline]] Scan scanChunk(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  const char* const chunk = text + state.next;
  const std::size_t have = available - state.next;
  const std::uint64_t* const lineFeeds = state.lineFeeds + kLeadWords;
  Scan scan;
  scan.narrow = true;
  const std::size_t keptWords = state.classified / 64;
  WordClassifier<Target> classifier(state, chunk, have, keptWords);
  RowFinder rows(state, scan, have);
  const std::size_t words = (std::min(have, kChunkBytes) + 63) / 64;
  bool stopped = false;
  for (std::size_t block = 0; block < words && !stopped; block += kScanBlock) {
    const std::size_t blockEnd = std::min(words, block + kScanBlock);
    classifier.words(std::min(std::max(block, keptWords), blockEnd), blockEnd);
    std::size_t w = block;
    // While the rows are narrow, word by word, since a word with no line feed ends that.
    for (; w < blockEnd && scan.narrow; ++w) {
      if (!rows.narrowWord(64 * w, lineFeeds[w])) {
        stopped = true;
        break;
      }
    }
    if (!stopped && w < blockEnd) stopped = !rows.tableBlock(w, blockEnd);
    if (scan.tooLong != 0) return scan;
  }
  if (!stopped && have > kChunkBytes) scan.cut = true;
  scan.mayCount = classifier.mayCount();
  state.returnsSeen = classifier.returnsSeen();
  rows.finish(atEnd, chunk, state.starts + kLeadWords);
  // Masks cleared of the start of a row not yet whole, or of what an earlier chunk left.
  const std::size_t end = rows.rowBegin() < have ? rows.rowBegin() : have;
  const std::uint64_t kept = end % 64 == 0 ? 0 : (std::uint64_t{1} << (end % 64)) - 1;
  for (std::uint64_t* const mask : {state.digits, state.starts, state.lineFeeds}) {
    std::uint64_t* const bits = mask + kLeadWords;
    bits[end / 64] &= kept;
    for (std::size_t w = end / 64 + 1; w < end / 64 + 4; ++w) bits[w] = 0;
  }
  return scan;
}

}  // namespace schema::walk
