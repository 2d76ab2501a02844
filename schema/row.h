#pragma once

// One way of marking rows: a row among rows of other widths, on its own, in one word, as a group
// of words or in steps.
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set, and call the compiler's builtins
// rather than the inline functions of <bit>, whose one definition the linker could take from any
// kernel file.

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "schema/masks.h"
#include "schema/rule.h"
#include "schema/walk_state.h"
#include "schema/word_group.h"

namespace schema::walk {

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
    const std::uint64_t ends = countedEnds(Word{digits}, Word{startsAt(0)}, 0, after, carry).bits;
    if (ends != 0) addBits(state.ends, row.start, ends);
    if (carry) addBits(state.ends, row.start + row.length, 1);
    return;
  }
  constexpr std::uint64_t kStep = (std::uint64_t{1} << kShortRow) - 1;
  bool carry = false;
  for (std::size_t c = 0; c < row.length; c += kShortRow) {
    const std::uint64_t digits = bitsNear(state.digits, static_cast<std::ptrdiff_t>(row.start + c)) &
                                 (row.length - c >= kShortRow ? kStep : (std::uint64_t{1} << (row.length - c)) - 1);
    if (digits == 0 && !carry) continue;
    const std::uint64_t starts = startsFrom(above, c) | startsFrom(row, c) | startsFrom(below, c);
    // Below 2^56, never carrying out of the word: the bit past the step is the carry into the
    // next. In a last step shorter than kShortRow it lands within the step instead, on the column
    // past the row, as an end.
    const std::uint64_t marked = countedEndsFromColumnBefore(digits, starts, carry);
    carry = (marked >> kShortRow) != 0;
    const std::uint64_t ends = marked & kStep;
    if (ends != 0) addBits(state.ends, row.start + c, ends);
  }
  // A number that ends the row with a whole last step carries out of it: its end is the column
  // past the row.
  if (carry) addBits(state.ends, row.start + row.length, 1);
}

// The longest row a group marks at once: its columns and the one past them lie in the group of
// words from the word of its first column.
template <WordGroup Group>
inline constexpr std::size_t kRowOf = 64 * (Group::kWords - 1);

// Marks a row of more than kShortRow and at most kRowOf<Group> columns as markRow does, all at once:
// the group of words from the one of its first column, the run starts of the rows above and below
// read into the same columns from as many bits before or after it as they begin, each of the
// three kept to its own columns, and the rule over the group, with nothing carried in or out of
// the row. It reads nine words of each mask from the word of the row's start, and of the starts
// from the words of the starts of `above` and `below`, whatever those words hold outside the
// three rows. Of the ends, it adds its own to the group's words: those past the column after the
// row get no bit.
template <WordGroup Group>
static inline void markRowGroup(WalkState& state, RowSpan above, RowSpan row, RowSpan below) {
  assert(row.length > kShortRow && row.length <= kRowOf<Group>);
  assert(kLeadWords + row.start / 64 + Group::kWords < kChunkWords);
  const std::size_t word = kLeadWords + row.start / 64;  // the word of column 0
  const std::size_t bit = 64 * word;                     // its bit 0 in the masks
  const std::size_t column0 = row.start % 64;            // the bit of column 0 in the group
  const Group digits = Group::load(state.digits + word) & Group::columns(column0, row.length);
  const Group starts =
      (Group::load(state.starts + word) & Group::columns(column0, row.length)) |
      (Group::from(state.starts, bit + above.start - row.start) & Group::columns(column0, above.length)) |
      (Group::from(state.starts, bit + below.start - row.start) & Group::columns(column0, below.length));
  bool carry = false;
  countedEnds(digits, starts, 0, 0, carry).orInto(state.ends + word);
}

}  // namespace schema::walk
