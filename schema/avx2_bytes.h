#pragma once

// The AVX2 target's byte lanes (schema/word_bytes.h): two registers of 32 bytes. AVX2's byte
// shuffles reach only within 16 bytes, so a pick ahead takes each of the five pieces of 16 bytes
// its window spans by a shuffle and chooses among them by blends, and a running maximum or
// minimum is taken within each 16 bytes and then carried from one 16 to the next. Only a file compiled for the AVX2
// target's features may include it: schema/avx2.cpp, and the test that holds it to the portable
// lanes. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cstdint>

#include "schema/avx2_bits.h"

namespace schema {

namespace {

struct Avx2WordBytes {
  __m256i low;   // lanes 0 to 31
  __m256i high;  // lanes 32 to 63

  static Avx2WordBytes load(const std::uint8_t* from) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32))};
  }
  void store(std::uint8_t* to) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
  }
  static Avx2WordBytes columns() {
    return {_mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                             25, 26, 27, 28, 29, 30, 31),
            _mm256_setr_epi8(32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
                             55, 56, 57, 58, 59, 60, 61, 62, 63)};
  }
  static Avx2WordBytes splat(int value) {
    const __m256i lanes = _mm256_set1_epi8(static_cast<char>(value));
    return {lanes, lanes};
  }
  friend Avx2WordBytes operator+(Avx2WordBytes a, Avx2WordBytes b) {
    return {_mm256_add_epi8(a.low, b.low), _mm256_add_epi8(a.high, b.high)};
  }
  friend Avx2WordBytes operator-(Avx2WordBytes a, Avx2WordBytes b) {
    return {_mm256_sub_epi8(a.low, b.low), _mm256_sub_epi8(a.high, b.high)};
  }
  static Avx2WordBytes keep(std::uint64_t mask, Avx2WordBytes a, Avx2WordBytes otherwise) {
    const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(mask));
    return {_mm256_blendv_epi8(otherwise.low, a.low, ofBits(bits, 0)),
            _mm256_blendv_epi8(otherwise.high, a.high, ofBits(bits, 1))};
  }
  static Avx2WordBytes max(Avx2WordBytes a, Avx2WordBytes b) {
    return {_mm256_max_epu8(a.low, b.low), _mm256_max_epu8(a.high, b.high)};
  }

  // Four steps of 1 to 8 bytes within each 16-byte half, by byte shifts that stay in the half
  // (filled with 0, which takes nothing from a maximum), then each half's last byte carried to
  // the halves after it, one after another.
  static Avx2WordBytes runningMax(Avx2WordBytes a) {
    auto withinHalves = [](__m256i lanes) {
      lanes = _mm256_max_epu8(lanes, _mm256_bslli_epi128(lanes, 1));
      lanes = _mm256_max_epu8(lanes, _mm256_bslli_epi128(lanes, 2));
      lanes = _mm256_max_epu8(lanes, _mm256_bslli_epi128(lanes, 4));
      return _mm256_max_epu8(lanes, _mm256_bslli_epi128(lanes, 8));
    };
    const __m256i lastByte = _mm256_set1_epi8(15);
    // A half's last byte in every byte of the half after it, and 0 in the first half.
    auto intoSecondHalf = [&](__m256i lanes) {
      const __m256i last = _mm256_shuffle_epi8(lanes, lastByte);
      return _mm256_permute2x128_si256(last, last, 0x08);
    };
    __m256i low = withinHalves(a.low);
    __m256i high = withinHalves(a.high);
    low = _mm256_max_epu8(low, intoSecondHalf(low));
    const __m256i lowLast = _mm256_shuffle_epi8(low, lastByte);
    high = _mm256_max_epu8(high, _mm256_permute2x128_si256(lowLast, lowLast, 0x11));
    high = _mm256_max_epu8(high, intoSecondHalf(high));
    return {low, high};
  }
  // The same from the other end, the shifts filled with 0xFF, which takes nothing from a minimum.
  static Avx2WordBytes runningMin(Avx2WordBytes a) {
    const __m256i none = _mm256_set1_epi8(-1);
    auto withinHalves = [&](__m256i lanes) {
      lanes = _mm256_min_epu8(lanes, _mm256_alignr_epi8(none, lanes, 1));
      lanes = _mm256_min_epu8(lanes, _mm256_alignr_epi8(none, lanes, 2));
      lanes = _mm256_min_epu8(lanes, _mm256_alignr_epi8(none, lanes, 4));
      return _mm256_min_epu8(lanes, _mm256_alignr_epi8(none, lanes, 8));
    };
    const __m256i firstByte = _mm256_setzero_si256();
    // A half's first byte in every byte of the half before it, and 0xFF in the second half.
    auto intoFirstHalf = [&](__m256i lanes) {
      return _mm256_permute2x128_si256(_mm256_shuffle_epi8(lanes, firstByte), none, 0x31);
    };
    __m256i low = withinHalves(a.low);
    __m256i high = withinHalves(a.high);
    high = _mm256_min_epu8(high, intoFirstHalf(high));
    const __m256i highFirst = _mm256_shuffle_epi8(high, firstByte);
    low = _mm256_min_epu8(low, _mm256_permute2x128_si256(highFirst, highFirst, 0x00));
    low = _mm256_min_epu8(low, intoFirstHalf(low));
    return {low, high};
  }

  // The 128 bytes are eight pieces of 16, and the 32-byte windows of two pieces in a row (piece k
  // in the first half, k + 1 in the second) are the registers and one permute between each two.
  // Each half of an output register looks in five windows (or two or three, for a span of 32 or
  // 48), by its offsets' low four bits, and blends on the next three (or one or two) choose among
  // them.
  template <int kFrom = 0, int kSpan = 80>
  static Avx2WordBytes pickAhead(Avx2WordBytes first, Avx2WordBytes offsets, Avx2WordBytes second) {
    static_assert(kFrom % 16 == 0 && kFrom + kSpan <= 80 && (kSpan == 32 || kSpan == 48 || kSpan == 80));
    const __m256i windows[7] = {first.low,  _mm256_permute2x128_si256(first.low, first.high, 0x21),
                                first.high, _mm256_permute2x128_si256(first.high, second.low, 0x21),
                                second.low, _mm256_permute2x128_si256(second.low, second.high, 0x21),
                                second.high};
    // Offsets from the start of the first of each half's five pieces: lane i's own 16 x (i / 16).
    const __m256i lowStarts = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 16, 16, 16, 16,
                                               16, 16, 16, 16, 16, 16, 16, 16, 16, 16);
    const __m256i lowFrom = _mm256_add_epi8(lowStarts, _mm256_set1_epi8(kFrom));
    const __m256i highFrom = _mm256_add_epi8(lowStarts, _mm256_set1_epi8(32 + kFrom));
    return {fromWindows<kSpan / 16>(&windows[kFrom / 16], _mm256_sub_epi8(offsets.low, lowFrom)),
            fromWindows<kSpan / 16>(&windows[kFrom / 16 + 2], _mm256_sub_epi8(offsets.high, highFrom))};
  }

  static std::uint64_t below(Avx2WordBytes a, Avx2WordBytes b) {
    // a < b where max(a, b) is not a.
    return ~bitsOf(_mm256_cmpeq_epi8(_mm256_max_epu8(a.low, b.low), a.low),
                   _mm256_cmpeq_epi8(_mm256_max_epu8(a.high, b.high), a.high));
  }
  static std::uint64_t equal(Avx2WordBytes a, Avx2WordBytes b) {
    return bitsOf(_mm256_cmpeq_epi8(a.low, b.low), _mm256_cmpeq_epi8(a.high, b.high));
  }
  // A mask is looked up as it is: the two of bitsAt are 16 bytes, one shuffle's table, in which
  // each lane takes byte index / 8 % 16, and a second shuffle gives the bit index % 8 to test.
  struct BitTable {
    std::uint64_t mask;
  };
  static BitTable bitTable(std::uint64_t mask) { return {mask}; }
  static std::uint64_t bitsAt(BitTable low, Avx2WordBytes index, BitTable high) {
    const __m256i masks = _mm256_broadcastsi128_si256(
        _mm_set_epi64x(static_cast<long long>(high.mask), static_cast<long long>(low.mask)));
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64,
                                           -128, 0, 0, 0, 0, 0, 0, 0, 0);
    auto set = [&](__m256i lanes) {
      const __m256i byte =
          _mm256_shuffle_epi8(masks, _mm256_and_si256(_mm256_srli_epi16(lanes, 3), _mm256_set1_epi8(15)));
      const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(lanes, _mm256_set1_epi8(7)));
      return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
    };
    return bitsOf(set(index.low), set(index.high));
  }

 private:
  // 0xFF in the bytes of the set bits of half `half` of the mask in every 64-bit lane of `bits`,
  // else 0.
  static __m256i ofBits(__m256i bits, std::size_t half) {
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    return _mm256_cmpeq_epi8(bitOfByte(bits, half), bit);
  }

  static std::uint64_t bitsOf(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
  }

  // Byte i: byte within[i] % 16 of window within[i] / 16 (0 to kPieces - 1) of those at
  // `windows`, of which there are five, three or two.
  template <int kPieces>
  static __m256i fromWindows(const __m256i* windows, __m256i within) {
    const __m256i byte = _mm256_and_si256(within, _mm256_set1_epi8(0x0F));
    const __m256i bit4 = _mm256_slli_epi16(within, 3);  // bit 4 moved up to each byte's top bit
    const __m256i first =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(windows[0], byte), _mm256_shuffle_epi8(windows[1], byte), bit4);
    if constexpr (kPieces == 2) return first;
    const __m256i bit5 = _mm256_slli_epi16(within, 2);
    if constexpr (kPieces == 3) return _mm256_blendv_epi8(first, _mm256_shuffle_epi8(windows[2], byte), bit5);
    const __m256i bit6 = _mm256_slli_epi16(within, 1);
    const __m256i second =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(windows[2], byte), _mm256_shuffle_epi8(windows[3], byte), bit4);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(first, second, bit5), _mm256_shuffle_epi8(windows[4], byte), bit6);
  }
};

}  // namespace

}  // namespace schema
