#pragma once

// The AVX2 target's lanes of numbers (schema/number_lanes.h): four 64-bit lanes in one register,
// and the short numbers' weighted digits in 32-bit lanes. Only a file compiled for the AVX2
// target's features may include it: schema/avx2.cpp, and the test that holds it to the portable
// lanes. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "schema/avx2_bits.h"

namespace schema {

namespace {

struct Avx2NumberLanes {
  // Row k: all ones in the 64-bit lanes whose bits are set in k, else zeros.
  alignas(32) static constexpr std::uint64_t kKept[16][4] = {
      {0, 0, 0, 0},         {~0ULL, 0, 0, 0},         {0, ~0ULL, 0, 0},         {~0ULL, ~0ULL, 0, 0},
      {0, 0, ~0ULL, 0},     {~0ULL, 0, ~0ULL, 0},     {0, ~0ULL, ~0ULL, 0},     {~0ULL, ~0ULL, ~0ULL, 0},
      {0, 0, 0, ~0ULL},     {~0ULL, 0, 0, ~0ULL},     {0, ~0ULL, 0, ~0ULL},     {~0ULL, ~0ULL, 0, ~0ULL},
      {0, 0, ~0ULL, ~0ULL}, {~0ULL, 0, ~0ULL, ~0ULL}, {0, ~0ULL, ~0ULL, ~0ULL}, {~0ULL, ~0ULL, ~0ULL, ~0ULL}};

  struct Values {
    __m256i lanes;

    friend Values operator+(Values a, Values b) { return {_mm256_add_epi64(a.lanes, b.lanes)}; }
  };
  // A call of addWeighted adds at most 3,960 to a 32-bit lane, so the sums of a chunk of 4,096
  // words fit.
  struct Shorts {
    __m256i lanes;
  };

  static Values none() { return {_mm256_setzero_si256()}; }
  // The lanes kept are those of one of 16 masks, loaded, rather than made from `lanes` by a move
  // into a vector, a broadcast and a compare: the loops over numbers keep lanes for every four.
  static Values keep(Values a, unsigned lanes) {
    assert(lanes < 16);
    return {_mm256_and_si256(a.lanes, _mm256_load_si256(reinterpret_cast<const __m256i*>(kKept[lanes])))};
  }
  static std::uint64_t sum(Values a) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a.lanes);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }

  // Four 8-byte loads put together, which Zen 3 runs faster than a gather.
  static Values eightBytesEndingAt(const char* p, const std::size_t (&columns)[4]) {
    auto bytes = [p](std::size_t column) {
      std::uint64_t word;
      std::memcpy(&word, p + column - 7, sizeof word);
      return static_cast<long long>(word);
    };
    const __m128i low = _mm_insert_epi64(_mm_cvtsi64_si128(bytes(columns[0])), bytes(columns[1]), 1);
    const __m128i high = _mm_insert_epi64(_mm_cvtsi64_si128(bytes(columns[2])), bytes(columns[3]), 1);
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)};
  }

  // The bytes before a lane's number are cleared by smearing the bytes that are not digits down
  // the lane, so that no lane takes a branch of its own; multiply-add steps then value the eight.
  static Values trailingValues(Values bytes, unsigned& full) { return valuesAfterSmear<8>(bytes, full); }
  // A byte that is not a digit is at most three bytes from the end of these lanes' numbers, so
  // that the smear needs to reach three bytes down, not seven: two steps, not three.
  static Values fourOrMoreValues(Values bytes, unsigned& full) { return valuesAfterSmear<4>(bytes, full); }

  static Shorts noShorts() { return {_mm256_setzero_si256()}; }

  // The weight of a column comes from two masks, ones and hundreds, and tens and hundreds, as an
  // index into {0, 1, 10, 100}; the weighted digits are added by pairs, then by fours.
  static Shorts addWeighted(Shorts shorts, const char* p, std::uint64_t ones, std::uint64_t tens,
                            std::uint64_t hundreds) {
    const __m256i oddIndex = _mm256_set1_epi64x(static_cast<long long>(ones | hundreds));
    const __m256i highIndex = _mm256_set1_epi64x(static_cast<long long>(tens | hundreds));
    const __m256i weightOf = _mm256_setr_epi8(0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i pairs = _mm256_setzero_si256();  // two pairs of products of at most 990 per lane
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i values =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half)), _mm256_set1_epi8(0x0F));
      const __m256i one = _mm256_set1_epi8(1);
      const __m256i high = _mm256_min_epu8(bitOfByte(highIndex, half), one);
      const __m256i index =
          _mm256_add_epi8(_mm256_min_epu8(bitOfByte(oddIndex, half), one), _mm256_add_epi8(high, high));
      pairs = _mm256_add_epi16(pairs, _mm256_maddubs_epi16(values, _mm256_shuffle_epi8(weightOf, index)));
    }
    return {_mm256_add_epi32(shorts.lanes, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)))};
  }
  static std::uint64_t sum(Shorts shorts) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), shorts.lanes);
    std::uint64_t total = 0;
    for (const std::uint32_t lane : lanes) total += lane;
    return total;
  }

 private:
  // The values of the lanes' trailing digits: each byte that is not a digit is smeared over the
  // bytes below it, `kReach` bytes with itself (4 or 8), by steps of one and two bytes, and for 8
  // of four.
  template <int kReach>
  static Values valuesAfterSmear(Values bytes, unsigned& full) {
    const __m256i offsets = _mm256_sub_epi8(bytes.lanes, _mm256_set1_epi8('0'));
    // Byte + 0x50 wraps '0' to '9' onto -128 to -119, the only bytes below -118 as signed: the
    // others are greater.
    __m256i before = _mm256_cmpgt_epi8(_mm256_add_epi8(bytes.lanes, _mm256_set1_epi8(0x50)), _mm256_set1_epi8(-119));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 8));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 16));
    if constexpr (kReach == 8) before = _mm256_or_si256(before, _mm256_srli_epi64(before, 32));
    full = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(before, _mm256_setzero_si256()))));
    const __m256i digits = _mm256_andnot_si256(before, offsets);
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));  // 10 x first + second
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // 100 x first + second
    return {_mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(fours, 32))};
  }
};

}  // namespace

}  // namespace schema
