#pragma once

// Which numbers of a row count, from the masks of the row and of the rows above and below it.
//
// A number counts when a symbol run starts at a column from one left of the number to one right
// of it, in its own row or the row above or below. So a run that starts at column c makes the
// columns c - 1, c and c + 1 near, and a number counts when one of its digits is near. Adding a
// number's near digits to its digits carries out of it exactly when it has one, so the sum marks
// the column just past each number that counts, for a whole word of 64 columns at once.
//
// These helpers use no instruction of their own target; they are static so that each kernel
// file keeps a copy built for its instruction set. They call the compiler's builtins rather than
// the inline functions of <bit>, whose one definition the linker could take from any kernel file.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "schema/walk_state.h"

namespace schema::walk {

// Bits at + 0 to at + 63 of a mask that begins kLeadWords words into `mask`: `at` may be as low
// as -64 x kLeadWords, and the word after the one that holds bit `at` is read.
static inline std::uint64_t bitsFrom(const std::uint64_t* mask, std::ptrdiff_t at) {
  const auto bit = static_cast<std::size_t>(at + static_cast<std::ptrdiff_t>(64 * kLeadWords));
  const std::size_t shift = bit % 64;
  // A shift by 1 and then by 63 - shift is a shift by 64 - shift that stays defined at 0.
  return (mask[bit / 64] >> shift) | ((mask[bit / 64 + 1] << 1) << (63 - shift));
}

// At least bits at + 0 to at + 56 of such a mask, with one load where the bytes of a word are
// in order of their bits; the bits above those are clear or right.
static inline std::uint64_t bitsNear(const std::uint64_t* mask, std::ptrdiff_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto bit = static_cast<std::size_t>(at + static_cast<std::ptrdiff_t>(64 * kLeadWords));
    std::uint64_t bits = 0;
    std::memcpy(&bits, reinterpret_cast<const char*>(mask) + bit / 8, 8);
    return bits >> (bit % 8);
  } else {
    return bitsFrom(mask, at);
  }
}

// The longest row whose masks bitsNear reads at once, from its column -1 to its column after the
// last.
inline constexpr std::size_t kShortRow = 55;
// The width of a row that is not there: no row's.
inline constexpr std::size_t kNoWidth = ~std::size_t{0};

// Sets the bits of `bits` in the mask from its bit `at` on.
static inline void addBits(std::uint64_t* mask, std::size_t at, std::uint64_t bits) {
  const std::size_t word = kLeadWords + at / 64;
  const std::size_t shift = at % 64;
  mask[word] |= bits << shift;
  mask[word + 1] |= (bits >> 1) >> (63 - shift);
}

// The lowest `count` bits of `bits`, all of them from 64 on, none at 0 or below.
static inline std::uint64_t lowBits(std::uint64_t bits, std::ptrdiff_t count) {
  if (count >= 64) return bits;
  return count <= 0 ? 0 : bits & ((std::uint64_t{1} << count) - 1);
}

// The near columns of one word: `starts` are the run starts of its columns in the three rows
// together, `before` and `after` those of the words beside it.
static inline std::uint64_t nearColumns(std::uint64_t before, std::uint64_t starts, std::uint64_t after) {
  return starts | (starts << 1) | (starts >> 1) | (before >> 63) | (after << 63);
}

// Adds the counted numbers' ends of one word: `digits` are its digits, `near` its near columns,
// `carry` the carry into it from the word before, which it sets for the word after.
static inline std::uint64_t countedEnds(std::uint64_t digits, std::uint64_t near, bool& carry) {
  std::uint64_t sum = 0;
  const bool carryOut = __builtin_add_overflow(digits, digits & near, &sum);
  const bool carryOn = __builtin_add_overflow(sum, std::uint64_t{carry ? 1U : 0U}, &sum);
  carry = carryOut || carryOn;
  return sum & ~digits;
}

// Where a row lies in the chunk; a missing row above or below is one of no bytes.
struct RowSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Marks in state.ends the counted numbers of `row`, a row of any length, whose rows beside it
// are `above` and `below`: column c of each is bit start + c of the chunk's masks. A row of up to
// 64 columns is one word; a longer one goes kShortRow columns a step, each mask taken with one
// load from the step's column -1, so that the near columns of all its digits lie in it; a number
// that runs on past a step carries into the next.
[[gnu::noinline]] static void markRow(WalkState& state, RowSpan above, RowSpan row, RowSpan below) {
  // Bit k: a run of `span` starts at its column c + k - 1, for columns up to its last.
  auto startsFrom = [&](RowSpan span, std::size_t c) {
    return lowBits(bitsNear(state.starts, static_cast<std::ptrdiff_t>(span.start + c) - 1),
                   static_cast<std::ptrdiff_t>(span.length + 1) - static_cast<std::ptrdiff_t>(c));
  };
  if (row.length <= 64) {
    // One word from column 0, with two loads a mask: column -1 of every row is the line feed
    // before it, which starts no run, and only a row of 64 columns needs column 64 of the others.
    auto startsAt = [&](std::size_t c) {
      auto of = [&](RowSpan span) {
        return lowBits(bitsFrom(state.starts, static_cast<std::ptrdiff_t>(span.start + c)),
                       static_cast<std::ptrdiff_t>(span.length) - static_cast<std::ptrdiff_t>(c));
      };
      return of(above) | of(row) | of(below);
    };
    const std::uint64_t digits = lowBits(bitsFrom(state.digits, static_cast<std::ptrdiff_t>(row.start)),
                                         static_cast<std::ptrdiff_t>(row.length));
    if (digits == 0) return;
    bool carry = false;
    const std::uint64_t after = row.length == 64 ? startsAt(64) : 0;
    const std::uint64_t ends = countedEnds(digits, nearColumns(0, startsAt(0), after), carry);
    if (ends != 0) addBits(state.ends, row.start, ends);
    if (carry) addBits(state.ends, row.start + row.length, 1);
    return;
  }
  constexpr std::uint64_t kStep = (std::uint64_t{1} << kShortRow) - 1;
  std::uint64_t carry = 0;
  for (std::size_t c = 0; c < row.length; c += kShortRow) {
    const std::uint64_t digits = bitsNear(state.digits, static_cast<std::ptrdiff_t>(row.start + c)) &
                                 (row.length - c >= kShortRow ? kStep : (std::uint64_t{1} << (row.length - c)) - 1);
    if (digits == 0 && carry == 0) continue;
    const std::uint64_t starts = startsFrom(above, c) | startsFrom(row, c) | startsFrom(below, c);
    const std::uint64_t near = starts | (starts >> 1) | (starts >> 2);
    // Below 2^56: the bit past the step is the carry into the next. In a last step shorter than
    // kShortRow it lands within the step instead, on the column past the row, as an end.
    const std::uint64_t sum = digits + (digits & near) + carry;
    carry = sum >> kShortRow;
    const std::uint64_t ends = sum & ~digits & kStep;
    if (ends != 0) addBits(state.ends, row.start + c, ends);
  }
  // A number that ends the row with a whole last step carries out of it: its end is the column
  // past the row.
  if (carry != 0) addBits(state.ends, row.start + row.length, 1);
}

// The width of the row of a chunk of narrow rows that begins at `start`, from the line feeds not
// yet taken: `pending`, the rest of word `word`, and the words after it up to the one past the
// word of byte `to` - 1. The last row of the input has none and ends at `to`; past it, no row.
static inline std::size_t nextWidth(std::size_t start, std::size_t to, const std::uint64_t* lineFeeds,
                                    std::size_t& word, std::uint64_t& pending) {
  while (pending == 0) {
    if (word == (to - 1) / 64 + 1) return start < to ? to - start : 0;
    pending = lineFeeds[++word];
  }
  const std::size_t lineFeed = 64 * word + static_cast<std::size_t>(__builtin_ctzll(pending));
  pending &= pending - 1;
  return lineFeed - start;
}

// Marks in state.ends the counted numbers of the chunk's bytes [from, to), whole rows of a chunk
// of narrow rows, a row at a time from the line feeds kept (a target may mark them all at once
// instead). A narrow row's columns and the one past them fit one word, so each row's run starts
// are read once and serve as the row below, the row itself and the row above in turn.
[[gnu::noinline]] static inline void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
  // Bit c: a run of the row of `width` bytes at `start` starts at its column c, for c up to width.
  auto startsOf = [&](std::size_t start, std::size_t width) {
    return bitsFrom(state.starts, static_cast<std::ptrdiff_t>(start)) & ((std::uint64_t{2} << width) - 1);
  };
  // The line feeds not yet taken, from the word that holds the first row on; the row below the
  // last ends at most one word after it.
  const std::uint64_t* const lineFeeds = state.lineFeeds + kLeadWords;
  std::size_t word = from / 64;
  std::uint64_t pending = lineFeeds[word] & (~std::uint64_t{0} << (from % 64));
  // The row above the first is the chunk's first row, unless that is the first one walked.
  std::uint64_t startsAbove = from > 0 ? startsOf(0, from - 1) : 0;
  std::size_t start = from;
  std::size_t width = nextWidth(start, to, lineFeeds, word, pending);
  std::uint64_t startsHere = startsOf(start, width);
  // The ends of the word of the row being marked and of the word after it, kept in registers
  // until the rows move on to the next word: rows of a few bytes would otherwise wait on each
  // other's stores to one word. Nor does a row branch on its digits, which rows of a few bytes
  // have or lack by chance.
  std::uint64_t* const ends = state.ends + kLeadWords;
  std::size_t endsWord = from / 64;
  std::uint64_t endsHere = 0;
  std::uint64_t endsAfter = 0;
  while (start < to) {
    const std::size_t startBelow = start + width + 1;
    const std::size_t widthBelow = nextWidth(startBelow, to, lineFeeds, word, pending);
    const std::uint64_t startsBelow = startsOf(startBelow, widthBelow);
    // Digits of at most 63 bits: no carry out of the word.
    const std::uint64_t digits =
        bitsFrom(state.digits, static_cast<std::ptrdiff_t>(start)) & ((std::uint64_t{1} << width) - 1);
    const std::uint64_t starts = startsAbove | startsHere | startsBelow;
    const std::uint64_t rowEnds = (digits + (digits & (starts | (starts << 1) | (starts >> 1)))) & ~digits;
    if (start / 64 != endsWord) {  // a row is narrow, so this is the word after
      ends[endsWord] |= endsHere;
      endsHere = endsAfter;
      endsAfter = 0;
      endsWord = start / 64;
    }
    endsHere |= rowEnds << (start % 64);
    endsAfter |= (rowEnds >> 1) >> (63 - start % 64);
    startsAbove = startsHere;
    startsHere = startsBelow;
    start = startBelow;
    width = widthBelow;
  }
  ends[endsWord] |= endsHere;
  ends[endsWord + 1] |= endsAfter;
}

// A target may also mark eight words of a stream at once, as
// Target::markStreamWords(state, w, stride, before, after, carry): the words w to w + 7, all within
// the stream's rows, where `before` holds the run starts of the three rows at each column of word
// w - 1 and `after` those of word w + 8, and `carry` the carry into word w. It leaves in `before`
// those of word w + 7 and in `carry` the carry into word w + 8.
template <class Target>
concept MarksStreamWords = requires(WalkState& state, std::size_t at, std::uint64_t& bits, bool& carry) {
  Target::markStreamWords(state, at, at, bits, bits, carry);
};

// Marks in state.ends the counted numbers of rows of one width, the bytes [from, to) of the
// chunk, each row `stride` bytes after the one before (its width and its line feed), whose rows
// above and below are as wide. Column c of row i is then byte i x stride + c, so the rows above
// and below a byte are the bytes one stride before and after it, and the rows are walked as one
// stream of bits. The bytes of the line feeds (and of carriage returns before them) hold no
// digit and start no run, so they part the rows in the stream as well. The rows are not empty:
// `from` is below `to`.
template <class Target>
[[gnu::noinline]] static void markStream(WalkState& state, std::size_t from, std::size_t to, std::size_t stride) {
  const std::uint64_t* const starts = state.starts + kLeadWords;
  // The rows above and below word w: the stream one stride before and after it, `whole` words
  // and `bits` bits away. The shifts by 63 - bits after a shift by 1 are shifts by 64 - bits that
  // stay defined when bits is 0. The row above the first begins at least a stride into the
  // chunk, so the words read before it are at worst the two clear lead words.
  const std::size_t whole = stride / 64;
  const std::size_t bits = stride % 64;
  auto startsNear = [&](std::size_t w) {
    const std::uint64_t* const up = state.starts + (kLeadWords + w - whole);  // never before the array
    const std::uint64_t above = ((up[-1] >> 1) >> (63 - bits)) | (up[0] << bits);
    const std::uint64_t below = (starts[w + whole] >> bits) | ((starts[w + whole + 1] << 1) << (63 - bits));
    return starts[w] | above | below;
  };
  const std::uint64_t* const digits = state.digits + kLeadWords;
  std::uint64_t* const ends = state.ends + kLeadWords;
  const std::size_t first = from / 64;
  const std::size_t last = (to - 1) / 64;
  // Only the first and the last word hold bytes outside the rows.
  const std::uint64_t fromFirst = ~std::uint64_t{0} << (from % 64);
  const std::uint64_t toLast = to % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to % 64)) - 1;
  std::uint64_t before = 0;  // the byte before `from` is a line feed
  std::uint64_t near = startsNear(first);
  bool nearIsOfWord = true;  // `before` and `near` are those of the word the step is at
  bool carry = false;
  auto step = [&](std::size_t w, std::uint64_t inRows) __attribute__((always_inline)) {
    const std::uint64_t wordDigits = digits[w] & inRows;
    // A word of no digits, with no number carried into it, has nothing to mark.
    if (wordDigits == 0 && !carry) {
      nearIsOfWord = false;
      return;
    }
    if (!nearIsOfWord) {
      before = startsNear(w - 1);
      near = startsNear(w);
    }
    const std::uint64_t after = startsNear(w + 1);
    ends[w] |= countedEnds(wordDigits, nearColumns(before, near, after), carry);
    before = near;
    near = after;
    nearIsOfWord = true;
  };
  if (first == last) {
    step(first, fromFirst & toLast);
  } else {
    step(first, fromFirst);
    std::size_t w = first + 1;
    if constexpr (MarksStreamWords<Target>) {
      for (; w + 8 <= last; w += 8) {
        if (!nearIsOfWord) before = startsNear(w - 1);
        near = startsNear(w + 8);
        Target::markStreamWords(state, w, stride, before, near, carry);
        nearIsOfWord = true;
      }
    }
    for (; w < last; ++w) step(w, ~std::uint64_t{0});
    step(last, toLast);
  }
  if (carry) ends[last + 1] |= 1;
}

}  // namespace schema::walk
