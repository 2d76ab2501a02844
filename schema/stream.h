#pragma once

// One way of marking rows: rows of one width between rows as wide, as one stream of bits.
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

// Marks a group of words of a stream, the words w to w + Group::kWords - 1, all within the
// stream's rows: the run starts of the rows above and below each word read from a stride before
// and after it, and the rule over the group. `before` holds the run starts of the three rows at
// each column of word w - 1 and `after` those of the word after the group, and `carry` the carry
// into word w; it leaves in `before` those of the group's last word and in `carry` the carry out.
template <WordGroup Group>
static inline void markStreamGroup(WalkState& state, std::size_t w, std::size_t stride, std::uint64_t& before,
                                   std::uint64_t after, bool& carry) {
  const std::size_t word = kLeadWords + w;
  // The rows below the group are read from a stride after it, nine words at a time.
  assert(stride > 0 && word + (stride + 63) / 64 + Group::kWords < kChunkWords);
  const Group starts = Group::load(state.starts + word) | Group::from(state.starts, 64 * word - stride) |
                       Group::from(state.starts, 64 * word + stride);
  countedEnds(Group::load(state.digits + word), starts, before, after, carry).orInto(state.ends + word);
  before = starts.last();
}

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
  const std::size_t firstWord = from / 64;
  const std::size_t lastWord = (to - 1) / 64;
  std::uint64_t before = 0;  // the byte before `from` is a line feed
  std::uint64_t near = startsNear(firstWord);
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
    ends[w] |= countedEnds(Word{wordDigits}, Word{near}, before, after, carry).bits;
    before = near;
    near = after;
    nearIsOfWord = true;
  };
  // Only the first and the last word hold bytes outside the rows.
  if (firstWord == lastWord) {
    step(firstWord, wordBitsIn(firstWord, from, to));
  } else {
    step(firstWord, wordBitsIn(firstWord, from, to));
    std::size_t w = firstWord + 1;
    using Group = typename Target::Group;
    for (; w + Group::kWords <= lastWord; w += Group::kWords) {
      if (!nearIsOfWord) before = startsNear(w - 1);
      near = startsNear(w + Group::kWords);
      markStreamGroup<Group>(state, w, stride, before, near, carry);
      nearIsOfWord = true;
    }
    for (; w < lastWord; ++w) step(w, ~std::uint64_t{0});
    step(lastWord, wordBitsIn(lastWord, from, to));
  }
  if (carry) ends[lastWord + 1] |= 1;
}

}  // namespace schema::walk
