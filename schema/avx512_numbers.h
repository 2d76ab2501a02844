#pragma once

// The AVX-512 target's wide lanes of numbers (schema/wide_number_lanes.h): eight 64-bit lanes in
// one register, their bytes picked from the 128 bytes around a word by VBMI's byte permutes, and
// the short numbers' weighted digits in 32-bit lanes. Only a file compiled for the AVX-512
// target's features may include it: schema/avx512.cpp, and the test that holds it to the portable
// lanes. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "schema/avx512_bytes.h"

namespace schema {

namespace {

struct Avx512NumberLanes {
  struct Values {
    __m512i lanes;

    friend Values operator+(Values a, Values b) { return {_mm512_add_epi64(a.lanes, b.lanes)}; }
  };
  struct Text {
    __m512i before;
    __m512i here;
  };
  struct Ends {
    __m512i columns;
  };
  // A call of addWeighted adds at most 1,980 to a 32-bit lane, so the sums of a chunk of 4,096
  // words fit.
  struct Shorts {
    __m512i lanes;
  };

  static Values none() { return {_mm512_setzero_si512()}; }
  static Values add(Values a, unsigned lanes, Values b) {
    return {_mm512_mask_add_epi64(a.lanes, static_cast<__mmask8>(lanes), a.lanes, b.lanes)};
  }
  static Values timesTenToEight(Values a) { return {_mm512_mul_epu32(a.lanes, _mm512_set1_epi64(100000000))}; }
  static std::uint64_t sum(Values a) { return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(a.lanes)); }
  static void store(Values a, std::uint64_t (&lanes)[8]) { _mm512_storeu_si512(lanes, a.lanes); }

  static Text text(const char* p, std::size_t readable) {
    const __m512i before = readable >= 64  ? _mm512_loadu_si512(p - 64)
                           : readable == 0 ? _mm512_setzero_si512()
                                           : _mm512_maskz_loadu_epi8(~std::uint64_t{0} << (64 - readable), p - 64);
    return {before, _mm512_loadu_si512(p)};
  }
  static Ends ends(std::uint64_t lastDigits) {
    return {_mm512_maskz_compress_epi8(lastDigits, Avx512WordBytes::columns().lanes)};
  }

  // Byte j of lane k gets the column of the number `first` + k, then the byte j - 7 - back from
  // it, counted from the start of the 64 bytes before p.
  static Values eightBytesBefore(Text text, Ends ends, std::size_t first, std::size_t back) {
    const __m512i laneOf =
        _mm512_set_epi8(7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4,
                        3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i fromEnd = _mm512_set1_epi64(0x403F3E3D3C3B3A39LL);  // 57 + j for byte j
    const __m512i spread =
        _mm512_permutexvar_epi8(_mm512_add_epi8(laneOf, _mm512_set1_epi8(static_cast<char>(first))), ends.columns);
    const __m512i window = _mm512_sub_epi8(_mm512_add_epi8(spread, fromEnd), _mm512_set1_epi8(static_cast<char>(back)));
    return {_mm512_permutex2var_epi8(text.before, window, text.here)};
  }

  // The bits above a lane's last byte that is not a digit, by a count of leading zeros, clear the
  // bytes before its number; multiply-add steps then value the eight.
  static Values trailingValues(Values bytes, unsigned& full, unsigned& overThree) {
    const __m512i offsets = _mm512_sub_epi8(bytes.lanes, _mm512_set1_epi8('0'));
    const __mmask64 isDigit = _mm512_cmple_epu8_mask(offsets, _mm512_set1_epi8(9));
    const __m512i run = _mm512_lzcnt_epi64(_mm512_movm_epi8(~isDigit));  // 8 for each digit at the end
    full = _mm512_cmpeq_epi64_mask(run, _mm512_set1_epi64(64));
    overThree = _mm512_cmpgt_epu64_mask(run, _mm512_set1_epi64(24));
    const __m512i keep = _mm512_sllv_epi64(_mm512_set1_epi64(-1), _mm512_sub_epi64(_mm512_set1_epi64(64), run));
    return {eightDigitValues(_mm512_and_si512(offsets, keep))};
  }

  // Each of up to four numbers takes the 16 bytes ending at its last digit (those before the text
  // masked off) into a 128-bit lane and keeps the digits after its last other byte; multiply-add
  // steps make two values of eight digits of each. A few narrow operations a number, where the
  // permutes of eight take the same wide ones for one number as for eight.
  static bool fewValues(const char* p, std::size_t readable, std::uint64_t lastDigits, Values& values) {
    __m128i lanes[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int lane = 0; lastDigits != 0; ++lane, lastDigits &= lastDigits - 1) {
      const auto column = static_cast<std::size_t>(__builtin_ctzll(lastDigits));
      const auto there = static_cast<__mmask16>(column + readable >= 15 ? 0xFFFF : 0xFFFF << (15 - column - readable));
      const __m128i offsets =
          _mm_sub_epi8(_mm_maskz_loadu_epi8(there, p + static_cast<std::ptrdiff_t>(column) - 15), _mm_set1_epi8('0'));
      const auto others =
          static_cast<std::uint32_t>(static_cast<__mmask16>(~_mm_cmple_epu8_mask(offsets, _mm_set1_epi8(9))));
      if (others == 0) return false;
      const auto keep = static_cast<__mmask16>(0xFFFFU << (32 - __builtin_clz(others)));
      lanes[lane] = _mm_maskz_mov_epi8(keep, offsets);
    }
    const __m512i digits = _mm512_inserti32x4(
        _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(lanes[0]), lanes[1], 1), lanes[2], 2), lanes[3],
        3);
    // 10,000 x first + second: a lane's digits before its last eight in its 32-bit element 0, its
    // last eight in element 1, zeros above.
    const __m512i eights =
        _mm512_madd_epi16(_mm512_packus_epi32(foursOf(digits), _mm512_setzero_si512()), _mm512_set1_epi32(0x00012710));
    values = {_mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)), _mm512_srli_epi64(eights, 32))};
    return true;
  }

  static Shorts noShorts() { return {_mm512_setzero_si512()}; }
  // Each byte's weight chosen by its bits; pairs of products of at most 990 in each 16-bit lane,
  // then 32-bit lanes.
  static Shorts addWeighted(Shorts shorts, const char* p, std::uint64_t ones, std::uint64_t tens,
                            std::uint64_t hundreds) {
    const __m512i digits = _mm512_and_si512(_mm512_loadu_si512(p), _mm512_set1_epi8(0x0F));
    __m512i weights = _mm512_maskz_mov_epi8(ones, _mm512_set1_epi8(1));
    weights = _mm512_mask_mov_epi8(weights, tens, _mm512_set1_epi8(10));
    weights = _mm512_mask_mov_epi8(weights, hundreds, _mm512_set1_epi8(100));
    const __m512i pairs = _mm512_maddubs_epi16(digits, weights);
    return {_mm512_add_epi32(shorts.lanes, _mm512_madd_epi16(pairs, _mm512_set1_epi16(1)))};
  }
  static std::uint64_t sum(Shorts shorts) { return static_cast<std::uint32_t>(_mm512_reduce_add_epi32(shorts.lanes)); }

 private:
  // The values of each four digits, as 0 to 9 the most significant first, in 32-bit lanes, by two
  // multiply-add steps.
  static __m512i foursOf(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));  // 10 x first + second
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));                 // 100 x first + second
  }

  // The values of eight numbers of up to eight digits, one a 64-bit lane, each lane holding its
  // number's digits as 0 to 9 in its last bytes, the most significant first, and zeros before.
  static __m512i eightDigitValues(__m512i digits) {
    const __m512i fours = foursOf(digits);
    return _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)), _mm512_srli_epi64(fours, 32));
  }
};

}  // namespace

}  // namespace schema
