#pragma once

// The NEON target's group of words (schema/word_group.h). Only a file compiled for AArch64 may
// include it: schema/neon.cpp, and the test that holds it to the portable group. In an unnamed
// namespace, so that each such file keeps its own copy.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "schema/word_group.h"

namespace schema {

namespace {

// A group of eight words (schema/word_group.h) in four registers of two words.
struct NeonGroup {
  static constexpr std::size_t kPairs = 4;
  static constexpr std::size_t kWords = 2 * kPairs;
  uint64x2_t pairs[kPairs];

  template <class Make>
  static NeonGroup each(const Make& make) {
    NeonGroup group;
    for (std::size_t p = 0; p < kPairs; ++p) group.pairs[p] = make(p);
    return group;
  }
  static NeonGroup load(const std::uint64_t* at) {
    return each([&](std::size_t p) { return vld1q_u64(at + 2 * p); });
  }
  void orInto(std::uint64_t* at) const {
    for (std::size_t p = 0; p < kPairs; ++p) vst1q_u64(at + 2 * p, vorrq_u64(vld1q_u64(at + 2 * p), pairs[p]));
  }
  // A shift by 64 either way gives zero, so a bit on a word boundary needs no case of its own; a
  // negative shift is one down.
  static NeonGroup from(const std::uint64_t* mask, std::size_t bit) {
    const std::uint64_t* const word = mask + bit / 64;
    const int64x2_t down = vdupq_n_s64(-static_cast<std::int64_t>(bit % 64));
    const int64x2_t up = vdupq_n_s64(64 - static_cast<std::int64_t>(bit % 64));
    return each([&](std::size_t p) {
      return vorrq_u64(vshlq_u64(vld1q_u64(word + 2 * p), down), vshlq_u64(vld1q_u64(word + 2 * p + 1), up));
    });
  }
  // Each lane's bits from `first` - its first column to `first` + `count` - its first column,
  // those below 0 raised to 0: shifts by 64 or more give zero.
  static NeonGroup columns(std::size_t first, std::size_t count) {
    const uint64x2_t ones = vdupq_n_u64(~std::uint64_t{0});
    // Shift counts are read from a lane's low byte alone: each is held to 0 to 64.
    auto held = [](int64x2_t bits) {
      const int64x2_t most = vdupq_n_s64(64);
      return vbslq_s64(vcgtq_s64(bits, most), most, vbicq_s64(bits, vreinterpretq_s64_u64(vcltzq_s64(bits))));
    };
    const int64x2_t lanes = {0, 64};
    return each([&](std::size_t p) {
      const int64x2_t start = vsubq_s64(vdupq_n_s64(static_cast<std::int64_t>(first - 128 * p)), lanes);
      const int64x2_t end = vaddq_s64(start, vdupq_n_s64(static_cast<std::int64_t>(count)));
      return vbicq_u64(vshlq_u64(ones, held(start)), vshlq_u64(ones, held(end)));
    });
  }
  [[nodiscard]] std::uint64_t last() const { return vgetq_lane_u64(pairs[kPairs - 1], 1); }

  friend NeonGroup operator|(const NeonGroup& a, const NeonGroup& b) {
    return each([&](std::size_t p) { return vorrq_u64(a.pairs[p], b.pairs[p]); });
  }
  friend NeonGroup operator&(const NeonGroup& a, const NeonGroup& b) {
    return each([&](std::size_t p) { return vandq_u64(a.pairs[p], b.pairs[p]); });
  }
  friend NeonGroup andNot(const NeonGroup& a, const NeonGroup& b) {
    return each([&](std::size_t p) { return vbicq_u64(a.pairs[p], b.pairs[p]); });
  }
  // The words before each, from `before` or the pair before, their top bits shifted in.
  [[nodiscard]] NeonGroup shiftedUp(std::uint64_t before) const {
    return each([&](std::size_t p) {
      const uint64x2_t previous = vextq_u64(p == 0 ? vdupq_n_u64(before) : pairs[p - 1], pairs[p], 1);
      return vsriq_n_u64(vshlq_n_u64(pairs[p], 1), previous, 63);
    });
  }
  [[nodiscard]] NeonGroup shiftedDown(std::uint64_t after) const {
    return each([&](std::size_t p) {
      const uint64x2_t next = vextq_u64(pairs[p], p + 1 == kPairs ? vdupq_n_u64(after) : pairs[p + 1], 1);
      return vsliq_n_u64(vshrq_n_u64(pairs[p], 1), next, 63);
    });
  }
  // The sums of the words, then the carries between them from the words that overflow and pass
  // through those that are all ones (walk::carriesInto).
  NeonGroup plus(const NeonGroup& other, bool& carry) const {
    const NeonGroup sum = each([&](std::size_t p) { return vaddq_u64(pairs[p], other.pairs[p]); });
    const uint64x2_t ones = vdupq_n_u64(~std::uint64_t{0});
    const uint64x2_t lane = {1, 2};
    unsigned overflows = 0;
    unsigned allOnes = 0;
    for (std::size_t p = 0; p < kPairs; ++p) {
      overflows |= static_cast<unsigned>(vaddvq_u64(vandq_u64(vcltq_u64(sum.pairs[p], pairs[p]), lane))) << (2 * p);
      allOnes |= static_cast<unsigned>(vaddvq_u64(vandq_u64(vceqq_u64(sum.pairs[p], ones), lane))) << (2 * p);
    }
    const unsigned carried = walk::carriesInto(overflows, allOnes, carry);
    carry = ((carried >> kWords) & 1) != 0;
    return each([&](std::size_t p) {  // -1 where carried in
      const uint64x2_t bits = vdupq_n_u64((carried >> (2 * p)) & 3);
      return vsubq_u64(sum.pairs[p], vtstq_u64(bits, lane));
    });
  }
};

}  // namespace

}  // namespace schema
