#pragma once

// A group of eight words of a mask, the unit the row-marking algorithms of schema/rows.h are
// written over once for every target: a target's vector layer offers the same operations over its
// own registers (two of AVX2's, one of AVX-512's), and the portable group below offers them in
// plain 64-bit code, so that every algorithm written over a group runs on every machine.
//
// A group holds words 0 to kWords - 1 (eight, or four for AVX2's smaller group), bit b of word k
// standing for column 64 k + b. It offers, besides
// the operations of schema/rule.h (|, &, andNot, shiftedUp, shiftedDown, plus):
// - load(at): the eight words from `at`; g.orInto(at): the eight words from `at` |= the group;
// - from(mask, bit): the eight words of `mask` from its bit `bit` on, any bit, reading the nine
//   words from the one that holds it;
// - columns(first, count): the bits first to first + count - 1, those outside the group left out;
// - g.last(): its last word.

#include <cstddef>
#include <cstdint>

namespace schema::walk {

// In an unnamed namespace, like the helpers that are static, so that each kernel file keeps a copy
// built for its own instruction set.
namespace {

struct PortableGroup {
  static constexpr std::size_t kWords = 8;
  std::uint64_t words[kWords];

  static PortableGroup load(const std::uint64_t* at) {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) group.words[k] = at[k];
    return group;
  }
  void orInto(std::uint64_t* at) const {
    for (std::size_t k = 0; k < kWords; ++k) at[k] |= words[k];
  }
  static PortableGroup from(const std::uint64_t* mask, std::size_t bit) {
    const std::uint64_t* const word = mask + bit / 64;
    const std::size_t shift = bit % 64;
    PortableGroup group{};
    // A shift by 1 and then by 63 - shift is a shift by 64 - shift that stays defined at 0.
    for (std::size_t k = 0; k < kWords; ++k) group.words[k] = (word[k] >> shift) | ((word[k + 1] << 1) << (63 - shift));
    return group;
  }
  static PortableGroup columns(std::size_t first, std::size_t count) {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) {
      auto from = [](std::size_t bit) { return bit >= 64 ? 0 : ~std::uint64_t{0} << bit; };
      const std::size_t low = first > 64 * k ? first - 64 * k : 0;
      const std::size_t high = first + count > 64 * k ? first + count - 64 * k : 0;
      group.words[k] = from(low) & ~from(high);
    }
    return group;
  }
  [[nodiscard]] std::uint64_t last() const { return words[kWords - 1]; }

  friend PortableGroup operator|(const PortableGroup& a, const PortableGroup& b) {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) group.words[k] = a.words[k] | b.words[k];
    return group;
  }
  friend PortableGroup operator&(const PortableGroup& a, const PortableGroup& b) {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) group.words[k] = a.words[k] & b.words[k];
    return group;
  }
  friend PortableGroup andNot(const PortableGroup& a, const PortableGroup& b) {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) group.words[k] = a.words[k] & ~b.words[k];
    return group;
  }
  [[nodiscard]] PortableGroup shiftedUp(std::uint64_t before) const {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k)
      group.words[k] = (words[k] << 1) | ((k == 0 ? before : words[k - 1]) >> 63);
    return group;
  }
  [[nodiscard]] PortableGroup shiftedDown(std::uint64_t after) const {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) {
      group.words[k] = (words[k] >> 1) | ((k + 1 == kWords ? after : words[k + 1]) << 63);
    }
    return group;
  }
  PortableGroup plus(const PortableGroup& other, bool& carry) const {
    PortableGroup group{};
    for (std::size_t k = 0; k < kWords; ++k) {
      const bool carryOut = __builtin_add_overflow(words[k], other.words[k], &group.words[k]);
      const bool carryOn = __builtin_add_overflow(group.words[k], std::uint64_t{carry ? 1U : 0U}, &group.words[k]);
      carry = carryOut || carryOn;
    }
    return group;
  }
};

// What a target without a vector layer of its own says of its groups: the portable one, for the
// stream alone, since in plain code a group of eight words does more work than the steps that
// most long rows need.
struct PlainGroups {
  using Group = PortableGroup;
  using SmallGroup = PortableGroup;
  static constexpr bool kRowsByGroup = false;
};

}  // namespace

}  // namespace schema::walk
