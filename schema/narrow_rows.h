#pragma once

// One way of marking rows: a chunk of narrow rows, which needs no row table: the rows beside each
// row gathered row by row from its line feeds and the rule taken a word at a time, or a word at a
// time where no row has more than one byte; a vector target marks short ones all at once instead
// (schema/narrow_permutes.h).
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set, and call the compiler's builtins
// rather than the inline functions of <bit>, whose one definition the linker could take from any
// kernel file.

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "schema/masks.h"
#include "schema/rule.h"
#include "schema/walk_state.h"

namespace schema::walk {

// The widest stride (a row's bytes and its line feed) of a narrow row: every 64-byte word of
// narrow rows holds a line feed, so each byte's neighbours above and below lie within a word of it.
inline constexpr std::size_t kNarrowStride = 64;

// A target may also mark the counted numbers of a chunk of narrow rows all at once, as
// Target::markNarrowRows(state, from, to), which does what markNarrowRows below does a
// row at a time: it marks those of the chunk's bytes [from, to), whole rows of a chunk whose rows
// are all at most kNarrowStride bytes with their line feeds, from the masks and state.lineFeeds.
// It costs the same for every word, the rows one by one a little for every row, so it is taken
// where the chunk's rows average at most Target::kStrideAtOnce bytes with their line feeds.
template <class Target>
concept MarksNarrowRows = requires(WalkState& state, std::size_t at) {
  Target::markNarrowRows(state, at, at);
  { Target::kStrideAtOnce } -> std::convertible_to<std::size_t>;
};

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
// of narrow rows, from the line feeds kept (a target may mark them all at once instead): a row at
// a time, the run starts of the rows above and below it are moved into its columns, and then, a
// word at a time, the rule takes them with the rows' own, so that the digits, the rule and the
// ends cost a word each rather than a row each. A narrow row's columns and the one past them fit
// one word, so each row's run starts are read once and serve as the row below and the row above.
[[gnu::noinline]] static inline void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
  assert(from < to);
  // Bit c: a run of the row of `width` bytes at `start` starts at its column c, for c up to width.
  auto startsOf = [&](std::size_t start, std::size_t width) {
    const auto at = static_cast<std::ptrdiff_t>(start);
    return (width < kShortRow ? bitsNear(state.starts, at) : bitsFrom(state.starts, at)) &
           ((std::uint64_t{2} << width) - 1);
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
  // First the run starts of the rows above and below each row, at its columns and the column
  // past it (its line feed's byte), for the whole chunk, kept in the ends as they are cleared:
  // those of the word of the row being taken and of the word after it in registers until the
  // rows move on to the next word, since rows of a few bytes would otherwise wait on each other's
  // stores to one word.
  std::uint64_t* const ends = state.ends + kLeadWords;
  std::size_t nearWord = from / 64;
  std::uint64_t nearHere = 0;
  std::uint64_t nearAfter = 0;
  while (start < to) {
    const std::size_t startBelow = start + width + 1;
    const std::size_t widthBelow = nextWidth(startBelow, to, lineFeeds, word, pending);
    const std::uint64_t startsBelow = startsOf(startBelow, widthBelow);
    // The rows beside, each already kept to its own columns, in this row's and the one past it.
    const std::uint64_t beside = (startsAbove | startsBelow) & ((std::uint64_t{2} << width) - 1);
    if (start / 64 != nearWord) {  // a row is narrow, so this is the word after
      ends[nearWord] = nearHere;
      nearHere = nearAfter;
      nearAfter = 0;
      nearWord = start / 64;
    }
    nearHere |= beside << (start % 64);
    nearAfter |= (beside >> 1) >> (63 - start % 64);
    startsAbove = startsHere;
    startsHere = startsBelow;
    start = startBelow;
    width = widthBelow;
  }
  ends[nearWord] = nearHere;
  ends[nearWord + 1] = nearAfter;
  // Then a word at a time, the rows' own run starts with those beside them: a column is near a
  // start at it, one column to the right, or one to the left within its row (not across the line
  // feed before it); digits do not run across a line feed, so the rule's carries stay in a row.
  const std::uint64_t* const starts = state.starts + kLeadWords;
  const std::uint64_t* const digits = state.digits + kLeadWords;
  const std::size_t firstWord = from / 64;
  const std::size_t lastWord = (to - 1) / 64;
  std::uint64_t leftOfBefore = 0;  // bit 63: a start at the last byte of the word before, in a row
  bool carry = false;
  for (std::size_t w = firstWord; w <= lastWord; ++w) {
    const std::uint64_t three = ends[w] | starts[w];
    const std::uint64_t threeAfter = ends[w + 1] | starts[w + 1];
    const std::uint64_t inRow = three & ~lineFeeds[w];
    const std::uint64_t near = three | (three >> 1) | (threeAfter << 63) | (inRow << 1) | (leftOfBefore >> 63);
    ends[w] = endsOfNear(Word{digits[w] & wordBitsInPass(w, from, to)}, Word{near}, carry).bits;
    leftOfBefore = inRow;
  }
  // Past the last row, no end but that of a number on its last byte.
  ends[lastWord + 1] = carry ? 1 : 0;
}

// Whether every row among the chunk's bytes [0, end) has at most one byte: no two bytes side by
// side there are both other than line feeds. (A carriage return before a line feed counts as a
// byte here, so a row that ends with one is two bytes long.)
static inline bool rowsOfAtMostOneByte(const WalkState& state, std::size_t end) {
  const std::uint64_t* const lineFeeds = state.lineFeeds + kLeadWords;
  std::uint64_t before = 0;  // bit 0: the byte before the word is not a line feed
  for (std::size_t w = 0; 64 * w < end; ++w) {
    const std::uint64_t inBytes = end - 64 * w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - 64 * w)) - 1;
    const std::uint64_t others = ~lineFeeds[w] & inBytes;
    if ((others & ((others << 1) | before)) != 0) return false;
    before = others >> 63;
  }
  return true;
}

// Marks in state.ends the counted numbers of the chunk's bytes [from, to), whole rows of a chunk
// whose rows all have at most one byte (rowsOfAtMostOneByte), a word of rows at a time: each byte
// other than a line feed is the only column of its row, with line feeds before and after it, so
// the rows above and below have their column 0, if any, two bytes before and after it, and no
// other byte near it can start a run. A digit there is a number of one digit, which ends at the
// line feed after it.
static inline void markRowsOfAtMostOneByte(WalkState& state, std::size_t from, std::size_t to) {
  assert(from < to && rowsOfAtMostOneByte(state, to));
  const std::size_t firstWord = from / 64;
  const std::size_t lastWord = (to - 1) / 64;
  const std::uint64_t* const starts = state.starts;
  bool carry = false;  // the end of a number on the last byte of the word before
  for (std::size_t w = firstWord; w <= lastWord; ++w) {
    const std::size_t at = kLeadWords + w;  // the word in the masks, after their lead words
    // Near: a run start two bytes before or after, the column of the row above or below.
    const std::uint64_t near = (starts[at] << 2) | (starts[at - 1] >> 62) | (starts[at] >> 2) | (starts[at + 1] << 62);
    state.ends[at] |= endsOfNear(Word{state.digits[at] & wordBitsInPass(w, from, to)}, Word{near}, carry).bits;
  }
  if (carry) state.ends[kLeadWords + lastWord + 1] |= 1;
}

}  // namespace schema::walk
