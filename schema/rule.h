#pragma once

// The rule, written once: which numbers of a group of words of a row's masks count.
//
// A number counts when a symbol run starts at a column from one left of the number to one right
// of it, in its own row or the row above or below. With the run starts of the three rows taken
// together in the row's columns, a start at column c makes the columns c - 1, c and c + 1 near,
// and a number counts when one of its digits is near. Adding a number's near digits to its
// digits carries out of it exactly when it has one, so the sum marks the column just past each
// number that counts, for every column of the group at once; a number that runs on past the group
// carries into the next.
//
// `Words` is a group of 64-bit words of a mask, bit 0 of the first word the lowest column: a
// plain word (Word, below) or a target's vector of words. It offers |, &, andNot(a, b) (a & ~b),
// a.shiftedUp(before) and a.shiftedDown(after), every bit moved one column up or down with the
// bit that comes in from the word before the group (bit 63 of `before`) or after it (bit 0 of
// `after`), and a.plus(b, carry), the group added to b as one number, with the carry in and out.

#include <concepts>
#include <cstdint>

namespace schema::walk {

// What a group of words offers the rule, as listed above.
template <class Words>
concept RuleWords = requires(const Words a, const Words b, std::uint64_t word, bool& carry) {
  { a | b } -> std::same_as<Words>;
  { a& b } -> std::same_as<Words>;
  { andNot(a, b) } -> std::same_as<Words>;
  { a.shiftedUp(word) } -> std::same_as<Words>;
  { a.shiftedDown(word) } -> std::same_as<Words>;
  { a.plus(b, carry) } -> std::same_as<Words>;
};

// The ends of the numbers of `digits` that count, from `near`, the columns near a run start;
// `carry` is the carry into the group, which it sets for the group after. Paths whose masks are
// not in a row's columns (rows of at most one byte, a chunk of narrow rows marked all at once)
// make `near` their own way and call this.
template <RuleWords Words>
static inline Words endsOfNear(Words digits, Words near, bool& carry) {
  return andNot(digits.plus(digits & near, carry), digits);
}

// The ends of the numbers of `digits` that count, from `starts`, the run starts of the three rows
// in the row's columns, with `before` and `after` those of the words beside the group; `carry` is
// the carry into the group, which it sets for the group after.
template <RuleWords Words>
static inline Words countedEnds(Words digits, Words starts, std::uint64_t before, std::uint64_t after, bool& carry) {
  return endsOfNear(digits, starts | starts.shiftedUp(before) | starts.shiftedDown(after), carry);
}

// In an unnamed namespace, like the helpers that are static, so that each kernel file keeps a copy
// built for its own instruction set.
namespace {

// One word of a mask, as a group of its own.
struct Word {
  std::uint64_t bits;

  friend Word operator|(Word a, Word b) { return {a.bits | b.bits}; }
  friend Word operator&(Word a, Word b) { return {a.bits & b.bits}; }
  friend Word andNot(Word a, Word b) { return {a.bits & ~b.bits}; }
  [[nodiscard]] Word shiftedUp(std::uint64_t before) const { return {(bits << 1) | (before >> 63)}; }
  [[nodiscard]] Word shiftedDown(std::uint64_t after) const { return {(bits >> 1) | (after << 63)}; }
  Word plus(Word other, bool& carry) const {
    std::uint64_t sum = 0;
    const bool carryOut = __builtin_add_overflow(bits, other.bits, &sum);
    const bool carryOn = __builtin_add_overflow(sum, std::uint64_t{carry ? 1U : 0U}, &sum);
    carry = carryOut || carryOn;
    return {sum};
  }
};

}  // namespace

// The ends of the numbers that count among the word's `digits`, from `starts`, the three rows' run
// starts read from the column before the word's first (bit k for column k - 1): the group of one
// word whose column -1 is bit 0 of `starts`. Used where a row's masks are read a word at a time
// from its column -1; nothing is near past the word, and `carry` is carried in and out.
static inline std::uint64_t countedEndsFromColumnBefore(std::uint64_t digits, std::uint64_t starts, bool& carry) {
  return countedEnds(Word{digits}, Word{starts >> 1}, starts << 63, 0, carry).bits;
}

}  // namespace schema::walk
