// The SSE2 kernel. SSE2 is part of every x86-64 CPU, so this file needs no flags of its own.

#include <emmintrin.h>

#include "schema/kernels.h"
#include "schema/vector_classes.h"
#include "schema/walks.h"

namespace schema {

namespace {

// Both functions work through 64 bytes as four unaligned loads of 16, so p needs no alignment; bit
// c of a mask and entry c of `values` stand for p[c].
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
      // Line feeds and carriage returns are neither digits nor dots, so they come out as symbol
      // bytes here.
      const auto otherBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(isDigit, isDot)));
      digits |= std::uint64_t{digitBits} << (16 * part);
      // The complement also sets the 16 bits above the part's own; unmasked, they would mark
      // columns of the next part as symbols.
      symbolBytes |= std::uint64_t{~otherBits & 0xFFFFU} << (16 * part);
    }
  }

  // Entry c of `values` gets the number formed by the digit at p[c] and up to two digits directly
  // left of it: at the 4 of "1234" that is 4 + 30 + 200 = 234. Entries at columns that hold no
  // digit are meaningless, so read them only where the returned mask has a bit. Unless `first` is
  // set, p[-2] and p[-1] must be readable.
  static std::uint64_t shortValues64(const char* p, bool first, std::uint16_t* values) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    auto isDigit = [&](__m128i offset) { return _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset); };
    std::uint64_t digits = 0;
    for (int part = 0; part < 64; part += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
      __m128i before1;
      __m128i before2;
      if (first && part == 0) {
        before1 = _mm_slli_si128(bytes, 1);  // zeros shifted in: nothing before the row
        before2 = _mm_slli_si128(bytes, 2);
      } else {
        before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part - 1));
        before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part - 2));
      }
      const __m128i d0 = _mm_sub_epi8(bytes, zero);
      const __m128i offset1 = _mm_sub_epi8(before1, zero);
      const __m128i offset2 = _mm_sub_epi8(before2, zero);
      const __m128i isDigit1 = isDigit(offset1);
      const __m128i d1 = _mm_and_si128(offset1, isDigit1);
      // The hundreds digit counts only if the tens byte is a digit too: at the 7 of "4.7" the
      // value is 7, not 407.
      const __m128i d2 = _mm_and_si128(offset2, _mm_and_si128(isDigit1, isDigit(offset2)));
      // d0 + 10 x d1: d1 is at most 9, so the 16-bit shifts carry nothing between bytes.
      const __m128i lastTwo = _mm_add_epi8(d0, _mm_add_epi8(_mm_slli_epi16(d1, 3), _mm_slli_epi16(d1, 1)));
      const __m128i none = _mm_setzero_si128();
      const __m128i hundred = _mm_set1_epi16(100);
      // Widened to 16 bits before the hundreds are added, since a value can reach 999 while
      // `lastTwo` is at most 99 at a digit.
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(values + part),
          _mm_add_epi16(_mm_unpacklo_epi8(lastTwo, none), _mm_mullo_epi16(_mm_unpacklo_epi8(d2, none), hundred)));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(values + part + 8),
          _mm_add_epi16(_mm_unpackhi_epi8(lastTwo, none), _mm_mullo_epi16(_mm_unpackhi_epi8(d2, none), hundred)));
      digits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit(d0)))} << part;
    }
    return digits;
  }
};

}  // namespace

const Kernel kSse2Kernel = walks::kernelFor<Sse2>("sse2");

}  // namespace schema
