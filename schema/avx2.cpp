// The AVX2 target. This file alone is compiled for the features listed for it in CMakeLists.txt,
// and bestKernel() picks it only where the CPU reports every one of them.

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "schema/avx2_group.h"
#include "schema/kernels.h"
#include "schema/walk.h"

namespace schema {

namespace {

struct Avx2 {
  using Group = Avx2Group<2>;
  using SmallGroup = Avx2Group<1>;
  static constexpr bool kRowsByGroup = true;

  static std::uint64_t bitsOf(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
  }

  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                         std::uint64_t& returns) {
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i dot = _mm256_set1_epi8('.');
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // A byte is a digit when byte + 0x50 wraps '0' to '9' onto -128 to -119, the only bytes
    // below -118 as signed: one add and one compare.
    const __m256i shift = _mm256_set1_epi8(0x50);
    const __m256i bound = _mm256_set1_epi8(-118);
    const __m256i lowDigit = _mm256_cmpgt_epi8(bound, _mm256_add_epi8(low, shift));
    const __m256i highDigit = _mm256_cmpgt_epi8(bound, _mm256_add_epi8(high, shift));
    digits = bitsOf(lowDigit, highDigit);
    symbols = ~bitsOf(_mm256_or_si256(lowDigit, _mm256_cmpeq_epi8(low, dot)),
                      _mm256_or_si256(highDigit, _mm256_cmpeq_epi8(high, dot)));
    lineFeeds = bitsOf(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed));
    returns = bitsOf(_mm256_cmpeq_epi8(low, carriageReturn), _mm256_cmpeq_epi8(high, carriageReturn));
  }

  // The bytes of the 32 columns of `bits`, each its own bit of them where set, else 0: byte i of
  // the word gets byte i / 8 of `bits`, then keeps its own bit of it.
  static __m256i bitOfByte(std::uint32_t bits) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                            3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    return _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread), bit);
  }

  // The sums of a chunk, kept in registers: those of short numbers in 32-bit lanes (a word adds at
  // most 3,960 to a lane, so a chunk of 4,096 words fits); those of longer ones in 64-bit lanes,
  // split at 10^8 into their last eight digits and the eight before them; and, in plain words,
  // the digits before a word that its short numbers begin with, and the digits before the last
  // sixteen of the numbers of 17 to 19 digits.
  struct Sums {
    __m256i shorts = _mm256_setzero_si256();
    __m256i lows = _mm256_setzero_si256();
    __m256i highs = _mm256_setzero_si256();
    std::uint64_t before = 0;
    std::uint64_t tops = 0;
  };

  static void addSums(const Sums& sums, Total& total) {
    alignas(32) std::uint32_t shorts[8];
    alignas(32) std::uint64_t lows[4];
    alignas(32) std::uint64_t highs[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(shorts), sums.shorts);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), sums.lows);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), sums.highs);
    std::uint64_t low = sums.before;
    for (const std::uint32_t lane : shorts) low += lane;
    for (const std::uint64_t lane : lows) low += lane;
    total.add(low);
    total.addProduct(highs[0] + highs[1] + highs[2] + highs[3], 100000000);
    total.addProduct(sums.tops * 100000000, 100000000);
  }

  // Each digit of a counted number weighted by its place, 1, 10 or 100, and all added at once:
  // a number's last digit is a bit of `lastDigits`, the digit before it one bit lower where that
  // is a digit, and the one before that one bit lower again. The weight of a column comes from
  // two masks, lasts and hundreds, and tens and hundreds, as an index into {0, 1, 10, 100}.
  static void shortSum64(const char* p, bool noneBefore, std::uint64_t lastDigits, std::uint64_t digits, Sums& sums) {
    const std::uint64_t tens = (lastDigits >> 1) & digits;
    const std::uint64_t hundreds = (tens >> 1) & digits;
    const std::uint64_t oddIndex = lastDigits | hundreds;
    const std::uint64_t highIndex = tens | hundreds;
    const __m256i weightOf = _mm256_setr_epi8(0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i pairs = _mm256_setzero_si256();  // two pairs of products of at most 990 per lane
    for (int half = 0; half < 64; half += 32) {
      const __m256i values =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half)), _mm256_set1_epi8(0x0F));
      const __m256i one = _mm256_set1_epi8(1);
      const __m256i high = _mm256_min_epu8(bitOfByte(static_cast<std::uint32_t>(highIndex >> half)), one);
      const __m256i index = _mm256_add_epi8(
          _mm256_min_epu8(bitOfByte(static_cast<std::uint32_t>(oddIndex >> half)), one), _mm256_add_epi8(high, high));
      pairs = _mm256_add_epi16(pairs, _mm256_maddubs_epi16(values, _mm256_shuffle_epi8(weightOf, index)));
    }
    sums.shorts = _mm256_add_epi32(sums.shorts, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    // The digits before p of the numbers that end in its first two columns.
    if ((lastDigits & 3) != 0 && !noneBefore) sums.before += walk::shortDigitsBefore(p, lastDigits, tens);
  }

  // The eight bytes that end at each of the four columns of p, a 64-bit lane each; the seven
  // before each column must be readable.
  static __m256i eightBytesEndingAt(const char* p, const std::size_t (&columns)[4]) {
    auto bytes = [p](std::size_t column) {
      std::uint64_t word;
      std::memcpy(&word, p + column - 7, sizeof word);
      return static_cast<long long>(word);
    };
    const __m128i low = _mm_insert_epi64(_mm_cvtsi64_si128(bytes(columns[0])), bytes(columns[1]), 1);
    const __m128i high = _mm_insert_epi64(_mm_cvtsi64_si128(bytes(columns[2])), bytes(columns[3]), 1);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  }

  // The values of the digits that end each 64-bit lane of `bytes`, after its last byte that is
  // not a digit, up to eight: the bytes before the number are cleared by smearing the bytes that
  // are not digits down the lane, so that no lane takes a branch of its own. Sets `full` to the
  // lanes that are all digits, whose numbers may have more.
  static __m256i trailingValues(__m256i bytes, unsigned& full) {
    const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offsets, _mm256_set1_epi8(9)), offsets);
    __m256i before = _mm256_xor_si256(digit, _mm256_set1_epi8(-1));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 8));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 16));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 32));
    full = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(before, _mm256_setzero_si256()))));
    const __m256i digits = _mm256_andnot_si256(before, offsets);
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));  // 10 x first + second
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // 100 x first + second
    return _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)), _mm256_srli_epi64(fours, 32));
  }

  // All ones in the 64-bit lanes whose bits are set in `lanes`.
  static __m256i laneMask(unsigned lanes) {
    const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(lanes), lane), lane);
  }

  // The digits before the last sixteen of the number whose last digit is at `column` of p, with
  // `readable` bytes before p, as a value; kTooLong where there are more than three of them, a
  // number of 20 digits or more, which is read on its own.
  static constexpr std::uint64_t kTooLong = ~std::uint64_t{0};
  static std::uint64_t topDigits(const char* p, std::size_t column, std::size_t readable) {
    std::uint64_t top = 0;
    std::uint64_t place = 1;
    for (std::size_t back = 16; back <= column + readable; ++back, place *= 10) {
      const char digit = *(p + static_cast<std::ptrdiff_t>(column) - static_cast<std::ptrdiff_t>(back));
      if (!isDigit(static_cast<unsigned char>(digit))) break;
      if (place == 1000) return kTooLong;
      top += static_cast<std::uint64_t>(digit - '0') * place;
    }
    return top;
  }

  // The columns of the next four bits of `left`, which it clears, and the lanes they fill; past
  // its last bit, column 63, whose lane is left out.
  static unsigned nextColumns(std::uint64_t& left, std::size_t (&columns)[4]) {
    const auto count = static_cast<unsigned>(__builtin_popcountll(left));
    for (std::size_t& column : columns) {
      column = std::min<std::size_t>(_tzcnt_u64(left), 63);
      left = _blsr_u64(left);
    }
    return count >= 4 ? 0xF : (1U << count) - 1;
  }

  // Adds to `sums` the counted numbers of up to 19 digits whose last digits are the bits of
  // `lastDigits`, among the 64 bytes at p, before which `readable` bytes (up to 64) may be read;
  // the walk gives it the numbers of four digits or more, and those of nine or more in
  // `longDigits`. The last digits of numbers of 20 digits or more, and of those too near the
  // start of the text for 16 bytes to be read, are left in `unvalued`. Four numbers at a time,
  // a 64-bit lane each, with no branch on a number: the eight bytes ending at its last digit,
  // valued as up to eight digits; for the long ones the eight before them too, and past sixteen
  // digits (rare) the few before those on their own. The sums stay in registers through the
  // loops, which call nothing.
  static void sumCounted64(const char* p, std::size_t readable, std::uint64_t lastDigits, std::uint64_t longDigits,
                           std::uint64_t& unvalued, Sums& sums) {
    unvalued = readable >= 15 ? 0 : lastDigits & ((std::uint64_t{1} << (15 - readable)) - 1);
    lastDigits &= ~unvalued;
    longDigits &= lastDigits;
    __m256i lows = sums.lows;
    __m256i highs = sums.highs;
    std::size_t columns[4];
    unsigned full = 0;
    for (std::uint64_t left = lastDigits & ~longDigits; left != 0;) {
      const unsigned valid = nextColumns(left, columns);
      const __m256i low = trailingValues(eightBytesEndingAt(p, columns), full);
      lows = _mm256_add_epi64(lows, _mm256_and_si256(low, laneMask(valid)));
    }
    for (std::uint64_t left = longDigits; left != 0;) {
      const unsigned valid = nextColumns(left, columns);
      const __m256i low = trailingValues(eightBytesEndingAt(p, columns), full);
      unsigned sixteen = 0;  // the lanes of numbers of sixteen digits or more
      const __m256i high = trailingValues(eightBytesEndingAt(p - 8, columns), sixteen);
      unsigned valued = valid;
      for (sixteen &= valid; sixteen != 0; sixteen &= sixteen - 1) {
        const auto lane = static_cast<std::size_t>(__builtin_ctz(sixteen));
        const std::uint64_t top = topDigits(p, columns[lane], readable);
        if (top == kTooLong) {
          valued &= ~(1U << lane);
          unvalued |= std::uint64_t{1} << columns[lane];
        } else {
          sums.tops += top;
        }
      }
      lows = _mm256_add_epi64(lows, _mm256_and_si256(low, laneMask(valued)));
      highs = _mm256_add_epi64(highs, _mm256_and_si256(high, laneMask(valued)));
    }
    sums.lows = lows;
    sums.highs = highs;
  }
};

}  // namespace

// Found by this name in the list of kernels that schema/kernels.cpp chooses from.
extern const Kernel kAvx2Kernel = walk::kernelFor<Avx2>("avx2");

}  // namespace schema
