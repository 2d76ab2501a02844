#pragma once

// The AVX2 target's group of words (schema/word_group.h). Only a file compiled for the AVX2
// target's features may include it: schema/avx2.cpp, and the test that holds it to the portable
// group. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "schema/word_group.h"

namespace schema {

namespace {

// A group of words (schema/word_group.h) in `kQuads` registers of four words: two for the stream
// and long rows, one for rows of up to 192 columns.
template <std::size_t kQuads>
struct Avx2Group {
  static constexpr std::size_t kWords = 4 * kQuads;
  __m256i quads[kQuads];

  static __m256i loadQuad(const std::uint64_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
  template <class Make>
  static Avx2Group each(const Make& make) {
    Avx2Group group;
    for (std::size_t q = 0; q < kQuads; ++q) group.quads[q] = make(q);
    return group;
  }
  static Avx2Group load(const std::uint64_t* at) {
    return each([&](std::size_t q) { return loadQuad(at + 4 * q); });
  }
  void orInto(std::uint64_t* at) const {
    for (std::size_t q = 0; q < kQuads; ++q) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 4 * q), _mm256_or_si256(loadQuad(at + 4 * q), quads[q]));
    }
  }
  // Shifts by 64 give zero, so a bit on a word boundary needs no case of its own.
  static Avx2Group from(const std::uint64_t* mask, std::size_t bit) {
    const std::uint64_t* const word = mask + bit / 64;
    const __m256i down = _mm256_set1_epi64x(static_cast<long long>(bit % 64));
    const __m256i up = _mm256_set1_epi64x(static_cast<long long>(64 - bit % 64));
    return each([&](std::size_t q) {
      return _mm256_or_si256(_mm256_srlv_epi64(loadQuad(word + 4 * q), down),
                             _mm256_sllv_epi64(loadQuad(word + 4 * q + 1), up));
    });
  }
  // Each lane's bits from `first` - its first column to `first` + `count` - its first column,
  // those below 0 raised to 0: shifts by 64 or more give zero.
  static Avx2Group columns(std::size_t first, std::size_t count) {
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i zero = _mm256_setzero_si256();
    auto atLeastZero = [&](__m256i bits) { return _mm256_andnot_si256(_mm256_cmpgt_epi64(zero, bits), bits); };
    return each([&](std::size_t q) {
      const __m256i start = _mm256_sub_epi64(
          _mm256_set1_epi64x(static_cast<long long>(first)),
          _mm256_add_epi64(_mm256_set1_epi64x(256 * static_cast<long long>(q)), _mm256_setr_epi64x(0, 64, 128, 192)));
      const __m256i end = _mm256_add_epi64(start, _mm256_set1_epi64x(static_cast<long long>(count)));
      return _mm256_andnot_si256(_mm256_sllv_epi64(ones, atLeastZero(end)),
                                 _mm256_sllv_epi64(ones, atLeastZero(start)));
    });
  }
  [[nodiscard]] std::uint64_t last() const {
    return static_cast<std::uint64_t>(_mm256_extract_epi64(quads[kQuads - 1], 3));
  }

  friend Avx2Group operator|(const Avx2Group& a, const Avx2Group& b) {
    return each([&](std::size_t q) { return _mm256_or_si256(a.quads[q], b.quads[q]); });
  }
  friend Avx2Group operator&(const Avx2Group& a, const Avx2Group& b) {
    return each([&](std::size_t q) { return _mm256_and_si256(a.quads[q], b.quads[q]); });
  }
  friend Avx2Group andNot(const Avx2Group& a, const Avx2Group& b) {
    return each([&](std::size_t q) { return _mm256_andnot_si256(b.quads[q], a.quads[q]); });
  }
  // The words before each: the lanes moved up by one, the first from `before` or the quad before.
  [[nodiscard]] Avx2Group shiftedUp(std::uint64_t before) const {
    return each([&](std::size_t q) {
      const __m256i intoFirst =
          q == 0 ? _mm256_set1_epi64x(static_cast<long long>(before)) : _mm256_permute4x64_epi64(quads[q - 1], 0xFF);
      const __m256i previous = _mm256_blend_epi32(_mm256_permute4x64_epi64(quads[q], 0x90), intoFirst, 0x03);
      return _mm256_or_si256(_mm256_slli_epi64(quads[q], 1), _mm256_srli_epi64(previous, 63));
    });
  }
  [[nodiscard]] Avx2Group shiftedDown(std::uint64_t after) const {
    return each([&](std::size_t q) {
      const __m256i last = q + 1 == kQuads ? _mm256_set1_epi64x(static_cast<long long>(after))
                                           : _mm256_permute4x64_epi64(quads[q + 1], 0x00);
      const __m256i next = _mm256_blend_epi32(_mm256_permute4x64_epi64(quads[q], 0xF9), last, 0xC0);
      return _mm256_or_si256(_mm256_srli_epi64(quads[q], 1), _mm256_slli_epi64(next, 63));
    });
  }
  // The sums of the words, then the carries between them from the words that overflow and pass
  // through those that are all ones (walk::carriesInto).
  Avx2Group plus(const Avx2Group& other, bool& carry) const {
    // An unsigned compare, as a signed one of both sides with their top bits flipped.
    const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
    const __m256i ones = _mm256_set1_epi64x(-1);
    auto lanes = [](__m256i bits) { return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(bits))); };
    const Avx2Group sum = each([&](std::size_t q) { return _mm256_add_epi64(quads[q], other.quads[q]); });
    unsigned overflows = 0;
    unsigned allOnes = 0;
    for (std::size_t q = 0; q < kQuads; ++q) {
      overflows |= lanes(_mm256_cmpgt_epi64(_mm256_xor_si256(quads[q], sign), _mm256_xor_si256(sum.quads[q], sign)))
                   << (4 * q);
      allOnes |= lanes(_mm256_cmpeq_epi64(sum.quads[q], ones)) << (4 * q);
    }
    const unsigned carried = walk::carriesInto(overflows, allOnes, carry);
    carry = ((carried >> kWords) & 1) != 0;
    const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
    return each([&](std::size_t q) {  // -1 where carried in
      const __m256i bits = _mm256_set1_epi64x(static_cast<long long>((carried >> (4 * q)) & 0xF));
      return _mm256_sub_epi64(sum.quads[q], _mm256_cmpeq_epi64(_mm256_and_si256(bits, lane), lane));
    });
  }
};

}  // namespace

}  // namespace schema
