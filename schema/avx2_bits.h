#pragma once

// The bits of a mask spread over the bytes of an AVX2 register, which the AVX2 target's
// lanes of numbers and byte lanes both take masks in by. Only a file compiled for the AVX2 target's
// features may include it. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace schema {

namespace {

// The bytes of half `half` (0 or 1) of a 64-bit mask given in every 64-bit lane of `bits`, its
// columns 32 x half to 32 x half + 31, each its own bit of them where set, else 0: byte i of the
// register gets byte 4 x half + i / 8 of the mask, then keeps its own bit of it. One register
// serves both halves, so that a mask goes into a vector once rather than once a half.
inline __m256i bitOfByte(__m256i bits, std::size_t half) {
  const __m256i spread =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  const __m256i byteOfHalf = _mm256_add_epi8(spread, _mm256_set1_epi8(static_cast<char>(4 * half)));
  return _mm256_and_si256(_mm256_shuffle_epi8(bits, byteOfHalf), bit);
}

}  // namespace

}  // namespace schema
