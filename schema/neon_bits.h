#pragma once

// The bits of a mask and the bytes of four NEON registers, one for the other, which the NEON
// target's classification, lanes of numbers and byte lanes all take masks in and out by. Only a
// file compiled for AArch64 may include it. In an unnamed namespace, so that each such file keeps
// its own copy.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace schema {

namespace {

// One bit a byte of four compare results (0 or 0xFF a byte), byte i of register k as bit 16 k + i:
// each byte keeps the bit of its place among eight, and three rounds of pairwise adds gather the
// eight into one byte, since NEON has no instruction that moves a byte's top bit into a mask.
inline std::uint64_t bitsOfBytes(const uint8x16_t (&parts)[4]) {
  const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low = vpaddq_u8(vandq_u8(parts[0], place), vandq_u8(parts[1], place));
  const uint8x16_t high = vpaddq_u8(vandq_u8(parts[2], place), vandq_u8(parts[3], place));
  const uint8x16_t quarters = vpaddq_u8(low, high);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
}

// 0xFF in the bytes of register `part` (0 to 3) that stand for the set bits of `mask`, its bits
// 16 x part to 16 x part + 15, else 0: each byte of the mask spread over its eight bytes by a table
// lookup, each byte then testing its own bit. `mask` holds the mask in each 64-bit lane.
inline uint8x16_t bytesOfBits(uint8x16_t mask, std::size_t part) {
  const uint8x16_t bitOfByte = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t byteOfMask = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  const uint8x16_t byteOfPart = vaddq_u8(byteOfMask, vdupq_n_u8(static_cast<std::uint8_t>(2 * part)));
  return vtstq_u8(vqtbl1q_u8(mask, byteOfPart), bitOfByte);
}

}  // namespace

}  // namespace schema
