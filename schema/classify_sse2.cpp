// The SSE2 kernel. SSE2 is part of every x86-64 CPU, so this file needs no flags of its own.

#include <emmintrin.h>

#include "schema/kernels.h"
#include "schema/vector_classes.h"
#include "schema/walks.h"

namespace schema {

namespace {

struct Sse2 {
  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbolBytes) {
    digits = 0;
    symbolBytes = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
      // A byte is a digit when byte - '0', taken unsigned, is at most 9.
      const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
      const __m128i isDot = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
      const auto digitBits = static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit));
      const auto otherBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(isDigit, isDot)));
      digits |= std::uint64_t{digitBits} << (16 * part);
      symbolBytes |= std::uint64_t{~otherBits & 0xFFFFU} << (16 * part);
    }
  }
};

}  // namespace

const Kernel kSse2Kernel = walks::kernelFor<Sse2>("sse2");

}  // namespace schema
