// The SSE2 target. SSE2 is part of every x86-64 CPU, so this file needs no flags of its own.

#include <emmintrin.h>

#include "schema/kernels.h"
#include "schema/walk.h"

namespace schema {

namespace {

struct Sse2 : walk::PlainGroups, walk::ClassifiesBothWays<Sse2> {
  // Where the text has no carriage returns, the bytes after each part need not be loaded and
  // compared: the carriage returns are only or'ed together.
  using Returns = __m128i;
  static Returns noReturns() { return _mm_setzero_si128(); }
  static bool anyReturns(Returns returns) { return _mm_movemask_epi8(returns) != 0; }

  // For each column, the value of its last three digits at most (d0 + 10 x d1 + 100 x d2, the
  // digits before it counted only while they are digits), in 16-bit lanes; the lanes of the
  // columns of `lastDigits` are added up. Kept out of line: inlined in the values loop, which
  // holds the masks of two words at once, its registers and the loop's do not fit together.
  [[gnu::noinline]] static std::uint32_t shortSum64(const char* p, bool noneBefore, std::uint64_t lastDigits,
                                                    std::uint64_t /*digits*/) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i none = _mm_setzero_si128();
    const __m128i hundred = _mm_set1_epi16(100);
    const __m128i laneBits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    auto isDigit = [&](__m128i offset) { return _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset); };
    // The 8 lanes of the columns of bits `at` to `at` + 7 of `lastDigits`.
    auto chosen = [&](int at) {
      const __m128i bits = _mm_set1_epi16(static_cast<short>((lastDigits >> at) & 0xFF));
      return _mm_cmpeq_epi16(_mm_and_si128(bits, laneBits), laneBits);
    };
    __m128i sums = _mm_setzero_si128();  // eight values of at most 999 per lane: no carry out
    for (int part = 0; part < 64; part += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
      __m128i before1;
      __m128i before2;
      if (noneBefore && part == 0) {
        before1 = _mm_slli_si128(bytes, 1);  // zeros shifted in: nothing before the text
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
      const __m128i d2 = _mm_and_si128(offset2, _mm_and_si128(isDigit1, isDigit(offset2)));
      // d0 + 10 x d1: d1 is at most 9, so the 16-bit shifts carry nothing between bytes.
      const __m128i lastTwo = _mm_add_epi8(d0, _mm_add_epi8(_mm_slli_epi16(d1, 3), _mm_slli_epi16(d1, 1)));
      const __m128i first8 =
          _mm_add_epi16(_mm_unpacklo_epi8(lastTwo, none), _mm_mullo_epi16(_mm_unpacklo_epi8(d2, none), hundred));
      const __m128i next8 =
          _mm_add_epi16(_mm_unpackhi_epi8(lastTwo, none), _mm_mullo_epi16(_mm_unpackhi_epi8(d2, none), hundred));
      sums = _mm_add_epi16(sums, _mm_and_si128(first8, chosen(part)));
      sums = _mm_add_epi16(sums, _mm_and_si128(next8, chosen(part + 8)));
    }
    __m128i sum = _mm_madd_epi16(sums, _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
  }

  // The byte classes of the 64 bytes at p, both ways (walk::ClassifiesBothWays): with
  // kBeforeLineFeeds a carriage return just before a line feed is no symbol byte; without, every
  // carriage return is one, and each is noted in `returns`.
  template <bool kBeforeLineFeeds>
  static void classifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                            Returns& returns) {
    digits = symbols = lineFeeds = 0;
    for (int part = 0; part < 64; part += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
      // A byte is a digit when byte + 0x50 wraps '0' to '9' onto -128 to -119, the only bytes
      // below -118 as signed: one add and one compare.
      const __m128i isDigit = _mm_cmpgt_epi8(_mm_set1_epi8(-118), _mm_add_epi8(bytes, _mm_set1_epi8(0x50)));
      const __m128i isDot = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
      const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
      const __m128i isReturn = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
      __m128i other = _mm_or_si128(_mm_or_si128(isDigit, isDot), isLineFeed);
      if constexpr (kBeforeLineFeeds) {
        // A carriage return just before a line feed: the bytes one further on, loaded as they are.
        other = _mm_or_si128(
            other,
            _mm_and_si128(isReturn, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part + 1)),
                                                   _mm_set1_epi8('\n'))));
      } else {
        returns = _mm_or_si128(returns, isReturn);
      }
      const auto digitBits = static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit));
      const auto otherBits = static_cast<std::uint32_t>(_mm_movemask_epi8(other));
      const auto lineFeedBits = static_cast<std::uint32_t>(_mm_movemask_epi8(isLineFeed));
      digits |= std::uint64_t{digitBits} << part;
      symbols |= std::uint64_t{~otherBits & 0xFFFFU} << part;
      lineFeeds |= std::uint64_t{lineFeedBits} << part;
    }
  }
};

}  // namespace

// Found by this name in the list of kernels that schema/kernels.cpp chooses from.
extern const Kernel kSse2Kernel = walk::kernelFor<Sse2>("sse2");

}  // namespace schema
