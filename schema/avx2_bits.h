#pragma once

// The bits of a 32-bit mask spread over the bytes of an AVX2 register, which the AVX2 target's
// lanes of numbers and byte lanes both take masks in by. Only a file compiled for the AVX2 target's
// features may include it. In an unnamed namespace, so that each such file keeps its own copy.

#include <immintrin.h>

#include <cstdint>

namespace schema {

namespace {

// The bytes of the 32 columns of `bits`, each its own bit of them where set, else 0: byte i of
// the register gets byte i / 8 of `bits`, then keeps its own bit of it.
inline __m256i bitOfByte(std::uint32_t bits) {
  const __m256i spread =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  return _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread), bit);
}

}  // namespace

}  // namespace schema
