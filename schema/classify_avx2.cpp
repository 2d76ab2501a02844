// The AVX2 kernel. This file alone is compiled for the features listed for it in CMakeLists.txt,
// and bestKernel() picks it only where the CPU reports every one of them.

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

  // The bytes of the 32 columns of `bits`: 0xFF where the bit is set.
  static __m256i bytesOf(std::uint32_t bits) {
    // Byte i of the word gets byte i / 8 of `bits`, then keeps its own bit of it.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                            3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const __m256i chosen =
        _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread), bit);
    return _mm256_cmpeq_epi8(chosen, bit);
  }

  // Each digit of a counted number weighted by its place, 1, 10 or 100, and all added at once:
  // a number's last digit is a bit of `lastDigits`, the digit before it one bit lower where that
  // is a digit, and the one before that one bit lower again. The weight of a column comes from
  // two masks, lasts and hundreds, and tens and hundreds, as an index into {0, 1, 10, 100}.
  static std::uint32_t shortSum64(const char* p, bool first, std::uint64_t lastDigits, std::uint64_t digits) {
    const std::uint64_t tens = (lastDigits >> 1) & digits;
    const std::uint64_t hundreds = (tens >> 1) & digits;
    const std::uint64_t oddIndex = lastDigits | hundreds;
    const std::uint64_t highIndex = tens | hundreds;
    const __m256i weightOf = _mm256_setr_epi8(0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i sums = _mm256_setzero_si256();  // two pairs of products of at most 900 per lane
    for (int half = 0; half < 64; half += 32) {
      const __m256i values =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half)), _mm256_set1_epi8(0x0F));
      const __m256i index = _mm256_or_si256(
          _mm256_and_si256(bytesOf(static_cast<std::uint32_t>(oddIndex >> half)), _mm256_set1_epi8(1)),
          _mm256_and_si256(bytesOf(static_cast<std::uint32_t>(highIndex >> half)), _mm256_set1_epi8(2)));
      sums = _mm256_add_epi16(sums, _mm256_maddubs_epi16(values, _mm256_shuffle_epi8(weightOf, index)));
    }
    const __m256i lanes = _mm256_madd_epi16(sums, _mm256_set1_epi16(1));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    auto total = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
    // The digits before p of the numbers that end in its first two columns.
    if ((lastDigits & 3) != 0 && !first) total += walk::shortDigitsBefore(p, lastDigits, tens);
    return total;
  }
};

}  // namespace

const Kernel kAvx2Kernel = walk::kernelFor<Avx2>("avx2");

}  // namespace schema
