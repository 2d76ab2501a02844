#pragma once

// The AVX-512 target's group of words (schema/word_group.h). Only a file compiled for the
// AVX-512 target's features may include it: schema/avx512.cpp, and the test that holds it to the
// portable group. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "schema/word_group.h"

namespace schema {

namespace {

// A group of eight words (schema/word_group.h) in one register.
struct Avx512Group {
  static constexpr std::size_t kWords = 8;
  __m512i words;

  static Avx512Group load(const std::uint64_t* at) { return {_mm512_loadu_si512(at)}; }
  void orInto(std::uint64_t* at) const { _mm512_storeu_si512(at, _mm512_or_si512(_mm512_loadu_si512(at), words)); }
  static Avx512Group from(const std::uint64_t* mask, std::size_t bit) {
    const std::uint64_t* const word = mask + bit / 64;
    return {_mm512_shrdv_epi64(_mm512_loadu_si512(word), _mm512_loadu_si512(word + 1),
                               _mm512_set1_epi64(static_cast<long long>(bit % 64)))};
  }
  // Each lane's bits from `first` - its first column to `first` + `count` - its first column,
  // those below 0 raised to 0: shifts by 64 or more give zero.
  static Avx512Group columns(std::size_t first, std::size_t count) {
    const __m512i ones = _mm512_set1_epi64(-1);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i start = _mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(first)),
                                           _mm512_set_epi64(448, 384, 320, 256, 192, 128, 64, 0));
    const __m512i end = _mm512_add_epi64(start, _mm512_set1_epi64(static_cast<long long>(count)));
    return {_mm512_andnot_si512(_mm512_sllv_epi64(ones, _mm512_max_epi64(end, zero)),
                                _mm512_sllv_epi64(ones, _mm512_max_epi64(start, zero)))};
  }
  [[nodiscard]] std::uint64_t last() const {
    return static_cast<std::uint64_t>(_mm_extract_epi64(_mm512_extracti32x4_epi32(words, 3), 1));
  }

  friend Avx512Group operator|(Avx512Group a, Avx512Group b) { return {_mm512_or_si512(a.words, b.words)}; }
  friend Avx512Group operator&(Avx512Group a, Avx512Group b) { return {_mm512_and_si512(a.words, b.words)}; }
  friend Avx512Group andNot(Avx512Group a, Avx512Group b) { return {_mm512_andnot_si512(b.words, a.words)}; }
  // Funnel shifts by one bit with the words before or after each: the lanes moved by one.
  [[nodiscard]] Avx512Group shiftedUp(std::uint64_t before) const {
    return {
        _mm512_shldi_epi64(words, _mm512_alignr_epi64(words, _mm512_set1_epi64(static_cast<long long>(before)), 7), 1)};
  }
  [[nodiscard]] Avx512Group shiftedDown(std::uint64_t after) const {
    return {
        _mm512_shrdi_epi64(words, _mm512_alignr_epi64(_mm512_set1_epi64(static_cast<long long>(after)), words, 1), 1)};
  }
  // The eight sums of words, then the carries between them from the words that overflow and pass
  // through those that are all ones (walk::carriesInto).
  Avx512Group plus(Avx512Group other, bool& carry) const {
    const __m512i sum = _mm512_add_epi64(words, other.words);
    const auto overflows = static_cast<unsigned>(_mm512_cmplt_epu64_mask(sum, words));
    const auto allOnes = static_cast<unsigned>(_mm512_cmpeq_epi64_mask(sum, _mm512_set1_epi64(-1)));
    const unsigned carried = walk::carriesInto(overflows, allOnes, carry);
    carry = (carried >> 8) != 0;
    return {_mm512_mask_sub_epi64(sum, static_cast<__mmask8>(carried), sum, _mm512_set1_epi64(-1))};
  }
};

}  // namespace

}  // namespace schema
