// SSE2 is part of every x86-64 CPU, so this file needs no flags of its own.
#include <emmintrin.h>

#include "schema/classify_block.h"

namespace schema {

namespace {

// Returns one bit per byte of the 16 at p for digits and for symbol bytes.
inline void classify16(const char* p, std::uint32_t& digits, std::uint32_t& symbols) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  // A byte is a digit when byte - '0', taken unsigned, is at most 9.
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
  const __m128i isDot = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
  digits = static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit));
  symbols = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(isDigit, isDot))) & 0xFFFFU;
}

}  // namespace

void classifySse2(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols) {
  detail::classifyRows(row, length, nums, symbols, [](const char* p, std::uint64_t& digits, std::uint64_t& symbolBytes) {
    digits = 0;
    symbolBytes = 0;
    for (int part = 0; part < 4; ++part) {
      std::uint32_t d = 0;
      std::uint32_t s = 0;
      classify16(p + 16 * part, d, s);
      digits |= std::uint64_t{d} << (16 * part);
      symbolBytes |= std::uint64_t{s} << (16 * part);
    }
  });
}

}  // namespace schema
