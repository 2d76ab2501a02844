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

  static Shorts noShorts() { return {_mm512_setzero_si512()}; }
  // Each byte's weight chosen by its bits; the products of each four bytes added into their 32-bit
  // lane by one dot product (VNNI), not by pairs and then by fours.
  static Shorts addWeighted(Shorts shorts, const char* p, std::uint64_t ones, std::uint64_t tens,
                            std::uint64_t hundreds) {
    const __m512i digits = _mm512_and_si512(_mm512_loadu_si512(p), _mm512_set1_epi8(0x0F));
    __m512i weights = _mm512_maskz_mov_epi8(ones, _mm512_set1_epi8(1));
    weights = _mm512_mask_mov_epi8(weights, tens, _mm512_set1_epi8(10));
    weights = _mm512_mask_mov_epi8(weights, hundreds, _mm512_set1_epi8(100));
    return {_mm512_dpbusd_epi32(shorts.lanes, digits, weights)};
  }
  static std::uint64_t sum(Shorts shorts) { return static_cast<std::uint32_t>(_mm512_reduce_add_epi32(shorts.lanes)); }

 private:
  // The values of eight numbers of up to eight digits, one a 64-bit lane, each lane holding its
  // number's digits as 0 to 9 in its last bytes, the most significant first, and zeros before.
  static __m512i eightDigitValues(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));  // 10 x first + second
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));  // 100 x first + second
    return _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)), _mm512_srli_epi64(fours, 32));
  }
};

}  // namespace

}  // namespace schema
