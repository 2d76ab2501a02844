// The AVX2 kernel. This file alone is compiled for AVX2, BMI1, BMI2 and POPCNT (every AVX2 CPU
// has them); bestKernel() picks it only where the CPU reports all four.

#include <immintrin.h>

#include "schema/kernels.h"
#include "schema/vector_classes.h"
#include "schema/walks.h"

namespace schema {

namespace {

struct Avx2 {
  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbolBytes) {
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i dot = _mm256_set1_epi8('.');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // A byte is a digit when byte - '0', taken unsigned, is at most 9.
    const __m256i lowOffset = _mm256_sub_epi8(low, zero);
    const __m256i highOffset = _mm256_sub_epi8(high, zero);
    const __m256i lowDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(lowOffset, nine), lowOffset);
    const __m256i highDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(highOffset, nine), highOffset);
    const __m256i lowOther = _mm256_or_si256(lowDigit, _mm256_cmpeq_epi8(low, dot));
    const __m256i highOther = _mm256_or_si256(highDigit, _mm256_cmpeq_epi8(high, dot));
    digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(lowDigit)) |
             (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(highDigit))} << 32);
    symbolBytes = ~(static_cast<std::uint32_t>(_mm256_movemask_epi8(lowOther)) |
                    (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(highOther))} << 32));
  }

  static std::uint64_t values64(const char* p, bool first, std::uint16_t* out) {
    std::uint64_t digits = 0;
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    // Digit values, 0 for other bytes, and the mask of digits.
    auto digitsOf = [&](__m256i bytes, __m256i& isDigit) {
      const __m256i offset = _mm256_sub_epi8(bytes, zero);
      isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset);
      return _mm256_and_si256(offset, isDigit);
    };
    // 10 x for bytes x of at most 9: the 16-bit shifts carry nothing between bytes.
    auto timesTen = [](__m256i x) { return _mm256_add_epi16(_mm256_slli_epi16(x, 3), _mm256_slli_epi16(x, 1)); };
    for (int half = 0; half < 64; half += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
      __m256i before1;
      __m256i before2;
      __m256i before3;
      if (first && half == 0) {
        // Nothing before the row: shift zeros in across the two lanes.
        const __m256i carry = _mm256_permute2x128_si256(bytes, bytes, 0x08);
        before1 = _mm256_alignr_epi8(bytes, carry, 15);
        before2 = _mm256_alignr_epi8(bytes, carry, 14);
        before3 = _mm256_alignr_epi8(bytes, carry, 13);
      } else {
        before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 1));
        before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 2));
        before3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 3));
      }
      __m256i isDigit0;
      __m256i isDigit1;
      __m256i isDigit2;
      __m256i isDigit3;
      const __m256i d0 = digitsOf(bytes, isDigit0);
      const __m256i d1 = digitsOf(before1, isDigit1);
      const __m256i d2 = digitsOf(before2, isDigit2);
      const __m256i d3 = digitsOf(before3, isDigit3);
      // The last two digits, and the two before them where the run reaches that far: each at most 99.
      const __m256i lastTwo = _mm256_add_epi8(d0, timesTen(d1));
      const __m256i firstTwo =
          _mm256_and_si256(_mm256_add_epi8(d2, timesTen(d3)), _mm256_and_si256(isDigit1, isDigit2));
      const __m256i hundred = _mm256_set1_epi16(100);
      const __m256i low =
          _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(lastTwo)),
                           _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(firstTwo)), hundred));
      const __m256i high =
          _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(lastTwo, 1)),
                           _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(firstTwo, 1)), hundred));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + half), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + half + 16), high);
      digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isDigit0))} << half;
    }
    return digits;
  }
};

}  // namespace

const Kernel kAvx2Kernel = walks::kernelFor<Avx2>("avx2");

}  // namespace schema
