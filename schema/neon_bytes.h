#pragma once

// The NEON target's byte lanes (schema/word_bytes.h): four registers of 16 bytes. NEON's table
// lookups take up to four registers, 64 bytes, at once, so a pick ahead takes its window's pieces
// of 16 by one lookup and, for a fifth piece, one lookup that keeps what the first found; a running
// maximum or minimum takes its steps across the four registers by byte extracts. Only a file
// compiled for AArch64 may include it: schema/neon.cpp, and the test that holds it to the portable
// lanes. In an unnamed namespace, so that each such file keeps its own copy.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "schema/neon_bits.h"

namespace schema {

namespace {

struct NeonWordBytes {
  uint8x16_t parts[4];  // lanes 16 k to 16 k + 15 in parts[k]

  static NeonWordBytes load(const std::uint8_t* from) {
    return {{vld1q_u8(from), vld1q_u8(from + 16), vld1q_u8(from + 32), vld1q_u8(from + 48)}};
  }
  void store(std::uint8_t* to) const {
    for (std::size_t k = 0; k < 4; ++k) vst1q_u8(to + 16 * k, parts[k]);
  }
  static NeonWordBytes columns() {
    const uint8x16_t first = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return {{first, vaddq_u8(first, vdupq_n_u8(16)), vaddq_u8(first, vdupq_n_u8(32)), vaddq_u8(first, vdupq_n_u8(48))}};
  }
  static NeonWordBytes splat(int value) {
    const uint8x16_t lanes = vdupq_n_u8(static_cast<std::uint8_t>(value));
    return {{lanes, lanes, lanes, lanes}};
  }
  friend NeonWordBytes operator+(const NeonWordBytes& a, const NeonWordBytes& b) {
    return each(a, b, [](uint8x16_t x, uint8x16_t y) { return vaddq_u8(x, y); });
  }
  friend NeonWordBytes operator-(const NeonWordBytes& a, const NeonWordBytes& b) {
    return each(a, b, [](uint8x16_t x, uint8x16_t y) { return vsubq_u8(x, y); });
  }
  static NeonWordBytes keep(std::uint64_t mask, const NeonWordBytes& a, const NeonWordBytes& otherwise) {
    const uint8x16_t bits = vreinterpretq_u8_u64(vdupq_n_u64(mask));
    NeonWordBytes chosen;
    for (std::size_t k = 0; k < 4; ++k)
      chosen.parts[k] = vbslq_u8(bytesOfBits(bits, k), a.parts[k], otherwise.parts[k]);
    return chosen;
  }
  static NeonWordBytes max(const NeonWordBytes& a, const NeonWordBytes& b) {
    return each(a, b, [](uint8x16_t x, uint8x16_t y) { return vmaxq_u8(x, y); });
  }

  // Steps of 1, 2, 4 and 8 bytes, each lane taking the lane that many below it from its own
  // register or the one before (0 below lane 0, which takes nothing from a maximum), then of 16
  // and 32, whole registers.
  static NeonWordBytes runningMax(NeonWordBytes a) {
    a = stepUp<1>(a);
    a = stepUp<2>(a);
    a = stepUp<4>(a);
    a = stepUp<8>(a);
    a.parts[3] = vmaxq_u8(a.parts[3], a.parts[2]);
    a.parts[2] = vmaxq_u8(a.parts[2], a.parts[1]);
    a.parts[1] = vmaxq_u8(a.parts[1], a.parts[0]);
    a.parts[3] = vmaxq_u8(a.parts[3], a.parts[1]);
    a.parts[2] = vmaxq_u8(a.parts[2], a.parts[0]);
    return a;
  }
  // The same from the other end, 0xFF past lane 63, which takes nothing from a minimum.
  static NeonWordBytes runningMin(NeonWordBytes a) {
    a = stepDown<1>(a);
    a = stepDown<2>(a);
    a = stepDown<4>(a);
    a = stepDown<8>(a);
    a.parts[0] = vminq_u8(a.parts[0], a.parts[1]);
    a.parts[1] = vminq_u8(a.parts[1], a.parts[2]);
    a.parts[2] = vminq_u8(a.parts[2], a.parts[3]);
    a.parts[0] = vminq_u8(a.parts[0], a.parts[2]);
    a.parts[1] = vminq_u8(a.parts[1], a.parts[3]);
    return a;
  }

  // The 128 bytes are eight pieces of 16. Part k of the output looks in the kSpan / 16 pieces from
  // piece k + kFrom / 16 on: the first four (or all, for a span of 32 or 48) by one lookup, by its
  // offsets less the window's start, and a fifth by a lookup that keeps the first's bytes where
  // the offset lies before it (those offsets, less 64, are beyond its 16 bytes).
  template <int kFrom = 0, int kSpan = 80>
  static NeonWordBytes pickAhead(const NeonWordBytes& first, const NeonWordBytes& offsets,
                                 const NeonWordBytes& second) {
    static_assert(kFrom % 16 == 0 && kFrom + kSpan <= 80 && (kSpan == 32 || kSpan == 48 || kSpan == 80));
    const uint8x16_t pieces[8] = {first.parts[0],  first.parts[1],  first.parts[2],  first.parts[3],
                                  second.parts[0], second.parts[1], second.parts[2], second.parts[3]};
    NeonWordBytes picked;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t start = k + kFrom / 16;
      const uint8x16_t within = vsubq_u8(offsets.parts[k], vdupq_n_u8(static_cast<std::uint8_t>(16 * start)));
      if constexpr (kSpan == 32) {
        picked.parts[k] = vqtbl2q_u8({{pieces[start], pieces[start + 1]}}, within);
      } else if constexpr (kSpan == 48) {
        picked.parts[k] = vqtbl3q_u8({{pieces[start], pieces[start + 1], pieces[start + 2]}}, within);
      } else {
        const uint8x16_t firstFour =
            vqtbl4q_u8({{pieces[start], pieces[start + 1], pieces[start + 2], pieces[start + 3]}}, within);
        picked.parts[k] = vqtbx1q_u8(firstFour, pieces[start + 4], vsubq_u8(within, vdupq_n_u8(64)));
      }
    }
    return picked;
  }

  static std::uint64_t below(const NeonWordBytes& a, const NeonWordBytes& b) {
    return bitsOfBytes(each(a, b, [](uint8x16_t x, uint8x16_t y) { return vcltq_u8(x, y); }).parts);
  }
  static std::uint64_t equal(const NeonWordBytes& a, const NeonWordBytes& b) {
    return bitsOfBytes(each(a, b, [](uint8x16_t x, uint8x16_t y) { return vceqq_u8(x, y); }).parts);
  }
  // A mask is looked up as it is: the two of bitsAt are 16 bytes, one lookup's table, in which
  // each lane takes byte index / 8 % 16, and tests its bit index % 8 there.
  struct BitTable {
    std::uint64_t mask;
  };
  static BitTable bitTable(std::uint64_t mask) { return {mask}; }
  static std::uint64_t bitsAt(BitTable low, const NeonWordBytes& index, BitTable high) {
    const uint8x16_t masks = vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(low.mask), vcreate_u64(high.mask)));
    NeonWordBytes set;
    for (std::size_t k = 0; k < 4; ++k) {
      const uint8x16_t byte = vqtbl1q_u8(masks, vandq_u8(vshrq_n_u8(index.parts[k], 3), vdupq_n_u8(15)));
      const uint8x16_t bit = vshlq_u8(vdupq_n_u8(1), vreinterpretq_s8_u8(vandq_u8(index.parts[k], vdupq_n_u8(7))));
      set.parts[k] = vtstq_u8(byte, bit);
    }
    return bitsOfBytes(set.parts);
  }

 private:
  template <class Operation>
  static NeonWordBytes each(const NeonWordBytes& a, const NeonWordBytes& b, const Operation& operation) {
    return {{operation(a.parts[0], b.parts[0]), operation(a.parts[1], b.parts[1]), operation(a.parts[2], b.parts[2]),
             operation(a.parts[3], b.parts[3])}};
  }

  // Each lane the greater of itself and the lane kStep below it, across the registers.
  template <int kStep>
  static NeonWordBytes stepUp(const NeonWordBytes& a) {
    const uint8x16_t none = vdupq_n_u8(0);
    return {{vmaxq_u8(a.parts[0], vextq_u8(none, a.parts[0], 16 - kStep)),
             vmaxq_u8(a.parts[1], vextq_u8(a.parts[0], a.parts[1], 16 - kStep)),
             vmaxq_u8(a.parts[2], vextq_u8(a.parts[1], a.parts[2], 16 - kStep)),
             vmaxq_u8(a.parts[3], vextq_u8(a.parts[2], a.parts[3], 16 - kStep))}};
  }
  // Each lane the lesser of itself and the lane kStep above it, across the registers.
  template <int kStep>
  static NeonWordBytes stepDown(const NeonWordBytes& a) {
    const uint8x16_t none = vdupq_n_u8(0xFF);
    return {{vminq_u8(a.parts[0], vextq_u8(a.parts[0], a.parts[1], kStep)),
             vminq_u8(a.parts[1], vextq_u8(a.parts[1], a.parts[2], kStep)),
             vminq_u8(a.parts[2], vextq_u8(a.parts[2], a.parts[3], kStep)),
             vminq_u8(a.parts[3], vextq_u8(a.parts[3], none, kStep))}};
  }
};

}  // namespace

}  // namespace schema
