// The AVX2 kernel. This file alone is compiled for AVX2 (with BMI1, BMI2 and POPCNT, which every
// AVX2 CPU has); bestKernel() picks it only where the CPU reports all four.

#include <immintrin.h>

#include "schema/kernels.h"
#include "schema/walk.h"

namespace schema {

namespace {

struct Avx2 {
  static std::uint64_t bitsOf(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
  }

  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                         std::uint64_t& returns) {
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i dot = _mm256_set1_epi8('.');
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // A byte is a digit when byte - '0', taken unsigned, is at most 9.
    const __m256i lowOffset = _mm256_sub_epi8(low, zero);
    const __m256i highOffset = _mm256_sub_epi8(high, zero);
    const __m256i lowDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(lowOffset, nine), lowOffset);
    const __m256i highDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(highOffset, nine), highOffset);
    digits = bitsOf(lowDigit, highDigit);
    symbols = ~bitsOf(_mm256_or_si256(lowDigit, _mm256_cmpeq_epi8(low, dot)),
                      _mm256_or_si256(highDigit, _mm256_cmpeq_epi8(high, dot)));
    lineFeeds = bitsOf(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed));
    returns = bitsOf(_mm256_cmpeq_epi8(low, carriageReturn), _mm256_cmpeq_epi8(high, carriageReturn));
  }

  // For each column, the value of its last three digits at most (d0 + 10 x d1 + 100 x d2, the
  // digits before it counted only while they are digits), in 16-bit lanes; the lanes of the
  // columns of `lastDigits` are added up.
  static std::uint32_t shortSum64(const char* p, bool first, std::uint64_t lastDigits) {
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    // The weights of the byte pairs (last two digits, the digit before them).
    const __m256i weights = _mm256_set1_epi16(1 + (100 << 8));
    const __m256i laneBits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                               static_cast<short>(0x8000));
    auto isDigit = [&](__m256i offset) { return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset); };
    // The 16 lanes of the columns of bits `at` to `at` + 15 of `lastDigits`.
    auto chosen = [&](int at) {
      const __m256i bits = _mm256_set1_epi16(static_cast<short>(lastDigits >> at));
      return _mm256_cmpeq_epi16(_mm256_and_si256(bits, laneBits), laneBits);
    };
    __m256i sums = _mm256_setzero_si256();  // four values of at most 999 per lane: no carry out
    for (int half = 0; half < 64; half += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
      __m256i before1;
      __m256i before2;
      if (first && half == 0) {
        // Nothing before the text: shift zeros in across the two lanes.
        const __m256i carry = _mm256_permute2x128_si256(bytes, bytes, 0x08);
        before1 = _mm256_alignr_epi8(bytes, carry, 15);
        before2 = _mm256_alignr_epi8(bytes, carry, 14);
      } else {
        before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 1));
        before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 2));
      }
      const __m256i d0 = _mm256_sub_epi8(bytes, zero);
      const __m256i offset1 = _mm256_sub_epi8(before1, zero);
      const __m256i offset2 = _mm256_sub_epi8(before2, zero);
      const __m256i isDigit1 = isDigit(offset1);
      const __m256i d1 = _mm256_and_si256(offset1, isDigit1);
      const __m256i d2 = _mm256_and_si256(offset2, _mm256_and_si256(isDigit1, isDigit(offset2)));
      // d0 + 10 x d1: d1 is at most 9, so the 16-bit shifts carry nothing between bytes.
      const __m256i lastTwo = _mm256_add_epi8(d0, _mm256_add_epi8(_mm256_slli_epi16(d1, 3), _mm256_slli_epi16(d1, 1)));
      // Pairs (lastTwo, d2) of columns in order, two 16-column runs per lane after the permutes,
      // weighted 1 and 100 and added into 16 bits.
      const __m256i low = _mm256_permute4x64_epi64(lastTwo, 0xD8);
      const __m256i high = _mm256_permute4x64_epi64(d2, 0xD8);
      const __m256i first16 = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(low, high), weights);
      const __m256i next16 = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(low, high), weights);
      sums = _mm256_add_epi16(sums, _mm256_and_si256(first16, chosen(half)));
      sums = _mm256_add_epi16(sums, _mm256_and_si256(next16, chosen(half + 16)));
    }
    const __m256i wide = _mm256_madd_epi16(sums, _mm256_set1_epi16(1));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
  }
};

}  // namespace

const Kernel kAvx2Kernel = walk::kernelFor<Avx2>("avx2");

}  // namespace schema
