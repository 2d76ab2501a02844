#pragma once

// The NEON target's lanes of numbers (schema/number_lanes.h): four 64-bit lanes in two registers,
// and the short numbers' weighted digits in 32-bit lanes. Only a file compiled for AArch64 may
// include it: schema/neon.cpp, and the test that holds it to the portable lanes. In an unnamed
// namespace, so that each such file keeps its own copy.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "schema/neon_bits.h"

namespace schema {

namespace {

struct NeonNumberLanes {
  struct Values {
    uint64x2_t low;   // lanes 0 and 1
    uint64x2_t high;  // lanes 2 and 3

    friend Values operator+(Values a, Values b) { return {vaddq_u64(a.low, b.low), vaddq_u64(a.high, b.high)}; }
  };
  // A call of addWeighted adds at most 3,600 to a 32-bit lane, so the sums of a chunk of 4,096
  // words fit.
  struct Shorts {
    uint32x4_t lanes;
  };

  static Values none() { return {vdupq_n_u64(0), vdupq_n_u64(0)}; }
  static Values keep(Values a, unsigned lanes) {
    const uint64x2_t bits = vdupq_n_u64(lanes);
    const uint64x2_t lowBits = {1, 2};
    const uint64x2_t highBits = {4, 8};
    return {vandq_u64(a.low, vtstq_u64(bits, lowBits)), vandq_u64(a.high, vtstq_u64(bits, highBits))};
  }
  static std::uint64_t sum(Values a) { return vaddvq_u64(vaddq_u64(a.low, a.high)); }

  static Values eightBytesEndingAt(const char* p, const std::size_t (&columns)[4]) {
    auto bytes = [p](std::size_t first, std::size_t second) {
      const auto* const at = reinterpret_cast<const std::uint8_t*>(p);
      return vreinterpretq_u64_u8(vcombine_u8(vld1_u8(at + first - 7), vld1_u8(at + second - 7)));
    };
    return {bytes(columns[0], columns[1]), bytes(columns[2], columns[3])};
  }

  // The bytes before a lane's number are cleared by smearing the bytes that are not digits down
  // the lane, so that no lane takes a branch of its own; multiplies and pairwise adds then value
  // the eight.
  static Values trailingValues(Values bytes, unsigned& full) { return valuesAfterSmear<8>(bytes, full); }
  // A byte that is not a digit is at most three bytes from the end of these lanes' numbers, so
  // that the smear needs to reach three bytes down, not seven: two steps, not three.
  static Values fourOrMoreValues(Values bytes, unsigned& full) { return valuesAfterSmear<4>(bytes, full); }

  static Shorts noShorts() { return {vdupq_n_u32(0)}; }

  // The weight of a column comes from two masks, ones and hundreds, and tens and hundreds, as an
  // index into {0, 1, 10, 100}; each mask's bytes are spread over the bytes they stand for by a
  // table lookup and a test of each byte's own bit. The products of a word, at most 900 a byte,
  // are added in 16-bit lanes, then into the 32-bit sums.
  static Shorts addWeighted(Shorts shorts, const char* p, std::uint64_t ones, std::uint64_t tens,
                            std::uint64_t hundreds) {
    const uint8x16_t odd = vreinterpretq_u8_u64(vdupq_n_u64(ones | hundreds));
    const uint8x16_t high = vreinterpretq_u8_u64(vdupq_n_u64(tens | hundreds));
    const uint8x16_t weightOf = {0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint16x8_t products = vdupq_n_u16(0);
    for (std::size_t part = 0; part < 4; ++part) {
      const uint8x16_t index =
          vorrq_u8(vandq_u8(bytesOfBits(odd, part), vdupq_n_u8(1)), vandq_u8(bytesOfBits(high, part), vdupq_n_u8(2)));
      const uint8x16_t weights = vqtbl1q_u8(weightOf, index);
      const uint8x16_t digits =
          vandq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p) + 16 * part), vdupq_n_u8(0x0F));
      products = vmlal_u8(products, vget_low_u8(digits), vget_low_u8(weights));
      products = vmlal_high_u8(products, digits, weights);
    }
    return {vpadalq_u16(shorts.lanes, products)};
  }
  static std::uint64_t sum(Shorts shorts) { return vaddlvq_u32(shorts.lanes); }

 private:
  // The values of the lanes' trailing digits: each byte that is not a digit is smeared over the
  // bytes below it, `kReach` bytes with itself (4 or 8), by steps of one and two bytes, and for 8
  // of four; `full` gets the bits of the lanes with no such byte.
  template <int kReach>
  static Values valuesAfterSmear(Values bytes, unsigned& full) {
    auto ofTwo = [](uint64x2_t lanes, unsigned& fullTwo) {
      const uint8x16_t offsets = vsubq_u8(vreinterpretq_u8_u64(lanes), vdupq_n_u8('0'));
      uint64x2_t before = vreinterpretq_u64_u8(vcgtq_u8(offsets, vdupq_n_u8(9)));
      before = vorrq_u64(before, vshrq_n_u64(before, 8));
      before = vorrq_u64(before, vshrq_n_u64(before, 16));
      if constexpr (kReach == 8) before = vorrq_u64(before, vshrq_n_u64(before, 32));
      const uint64x2_t clear = vceqzq_u64(before);
      fullTwo = static_cast<unsigned>((vgetq_lane_u64(clear, 0) & 1) | (vgetq_lane_u64(clear, 1) & 2));
      const uint8x16_t digits = vbicq_u8(offsets, vreinterpretq_u8_u64(before));
      const uint8x16_t tensAndOnes = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
      const uint16x8_t hundredsAndOnes = {100, 1, 100, 1, 100, 1, 100, 1};
      const uint32x4_t tenThousandsAndOnes = {10000, 1, 10000, 1};
      const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, tensAndOnes));       // 10 x first + second
      const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, hundredsAndOnes));  // 100 x first + second
      return vpaddlq_u32(vmulq_u32(fours, tenThousandsAndOnes));                // 10^4 x first + second
    };
    unsigned lowFull = 0;
    unsigned highFull = 0;
    const Values values = {ofTwo(bytes.low, lowFull), ofTwo(bytes.high, highFull)};
    full = lowFull | highFull << 2;
    return values;
  }
};

}  // namespace

}  // namespace schema
