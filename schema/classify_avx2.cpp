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
};

}  // namespace

const Kernel kAvx2Kernel = walks::kernelFor<Avx2>("avx2");

}  // namespace schema
