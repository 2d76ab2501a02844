// Compiled with -mavx2 (and only this file): it runs only where bestKernel() found AVX2.
#include <immintrin.h>

#include "schema/classify_block.h"

namespace schema {

namespace {

inline void classify32(const char* p, std::uint32_t& digits, std::uint32_t& symbols) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  // A byte is a digit when byte - '0', taken unsigned, is at most 9.
  const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(9)), offset);
  const __m256i isDot = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'));
  digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(isDigit));
  symbols = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(isDigit, isDot)));
}

}  // namespace

void classifyAvx2(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols) {
  detail::classifyRows(row, length, nums, symbols, [](const char* p, std::uint64_t& digits, std::uint64_t& symbolBytes) {
    std::uint32_t lowDigits = 0;
    std::uint32_t lowSymbols = 0;
    std::uint32_t highDigits = 0;
    std::uint32_t highSymbols = 0;
    classify32(p, lowDigits, lowSymbols);
    classify32(p + 32, highDigits, highSymbols);
    digits = lowDigits | (std::uint64_t{highDigits} << 32);
    symbolBytes = lowSymbols | (std::uint64_t{highSymbols} << 32);
  });
}

}  // namespace schema
