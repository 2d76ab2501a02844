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

  // Marks eight words of a stream of rows of one width at once (MarksStreamWords, schema/rows.h),
  // four to a register: the run starts of the rows above and below each word by shifts of the
  // words a stride before and after it, the near columns with the bits of the words beside it,
  // then the digits and their near digits added as one number of 512 bits, whose carries between
  // words come from the words that overflow and pass through those that are all ones.
  static void markStreamWords(WalkState& state, std::size_t w, std::size_t stride, std::uint64_t& before,
                              std::uint64_t after, bool& carry) {
    auto load = [](const std::uint64_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); };
    const std::size_t whole = stride / 64;
    // Shifts by 64 give zero, so a stride of whole words needs no case of its own.
    const __m256i left = _mm256_set1_epi64x(static_cast<long long>(stride % 64));
    const __m256i right = _mm256_set1_epi64x(static_cast<long long>(64 - stride % 64));
    const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
    __m256i three[2];
    for (std::size_t half = 0; half < 2; ++half) {
      const std::uint64_t* const starts = state.starts + kLeadWords + w + 4 * half;
      const __m256i above = _mm256_or_si256(_mm256_sllv_epi64(load(starts - whole), left),
                                            _mm256_srlv_epi64(load(starts - whole - 1), right));
      const __m256i below = _mm256_or_si256(_mm256_srlv_epi64(load(starts + whole), left),
                                            _mm256_sllv_epi64(load(starts + whole + 1), right));
      three[half] = _mm256_or_si256(load(starts), _mm256_or_si256(above, below));
    }
    // The words before and after each: the lanes moved by one, the ends from the other half.
    const __m256i lastOfFirst = _mm256_permute4x64_epi64(three[0], 0xFF);
    const __m256i firstOfSecond = _mm256_permute4x64_epi64(three[1], 0x00);
    const __m256i previous[2] = {_mm256_blend_epi32(_mm256_permute4x64_epi64(three[0], 0x90),
                                                    _mm256_set1_epi64x(static_cast<long long>(before)), 0x03),
                                 _mm256_blend_epi32(_mm256_permute4x64_epi64(three[1], 0x90), lastOfFirst, 0x03)};
    const __m256i next[2] = {_mm256_blend_epi32(_mm256_permute4x64_epi64(three[0], 0xF9), firstOfSecond, 0xC0),
                             _mm256_blend_epi32(_mm256_permute4x64_epi64(three[1], 0xF9),
                                                _mm256_set1_epi64x(static_cast<long long>(after)), 0xC0)};
    __m256i digits[2];
    __m256i sum[2];
    unsigned overflows = 0;
    unsigned allOnes = 0;
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i near = _mm256_or_si256(
          _mm256_or_si256(three[half],
                          _mm256_or_si256(_mm256_slli_epi64(three[half], 1), _mm256_srli_epi64(three[half], 1))),
          _mm256_or_si256(_mm256_srli_epi64(previous[half], 63), _mm256_slli_epi64(next[half], 63)));
      digits[half] = load(state.digits + kLeadWords + w + 4 * half);
      sum[half] = _mm256_add_epi64(digits[half], _mm256_and_si256(digits[half], near));
      // An unsigned compare, as a signed one of both sides with their top bits flipped.
      const __m256i overflow =
          _mm256_cmpgt_epi64(_mm256_xor_si256(digits[half], sign), _mm256_xor_si256(sum[half], sign));
      overflows |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(overflow))) << (4 * half);
      const __m256i ones = _mm256_cmpeq_epi64(sum[half], _mm256_set1_epi64x(-1));
      allOnes |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(ones))) << (4 * half);
    }
    const unsigned carried = walk::carriesInto(overflows, allOnes, carry);
    carry = (carried >> 8) != 0;
    const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i bits = _mm256_set1_epi64x(static_cast<long long>((carried >> (4 * half)) & 0xF));
      const __m256i into = _mm256_cmpeq_epi64(_mm256_and_si256(bits, lane), lane);  // -1 where carried in
      const __m256i total = _mm256_sub_epi64(sum[half], into);
      auto* const ends = reinterpret_cast<__m256i*>(state.ends + kLeadWords + w + 4 * half);
      _mm256_storeu_si256(ends, _mm256_or_si256(_mm256_loadu_si256(ends), _mm256_andnot_si256(digits[half], total)));
    }
    before = static_cast<std::uint64_t>(_mm256_extract_epi64(three[1], 3));
  }

  // The longest row markRow marks at once: its columns and the one past them lie in the four
  // words from the word of its first column.
  static constexpr std::size_t kMarkedRow = 192;

  // Four words of a mask from its bit `bit` on, the lead words counted. Shifts by 64 give zero,
  // so a bit on a word boundary needs no case of its own.
  static __m256i wordsFrom(const std::uint64_t* mask, std::size_t bit) {
    const std::uint64_t* const word = mask + bit / 64;
    const auto shift = static_cast<long long>(bit % 64);
    return _mm256_or_si256(
        _mm256_srlv_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(word)), _mm256_set1_epi64x(shift)),
        _mm256_sllv_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(word + 1)),
                          _mm256_set1_epi64x(64 - shift)));
  }

  // Marks the counted numbers of a row of more than kShortRow and at most kMarkedRow columns
  // (MarksRows, schema/rows.h), as the AVX-512 kernel does with eight words: the four words from
  // the one of its first column, the run starts of the rows above and below shifted into its
  // columns, each of the three masked to its own, and the digits and their near digits added as
  // one number of 256 bits, with nothing carried in or out of the row.
  static void markRow(WalkState& state, walk::RowSpan above, walk::RowSpan row, walk::RowSpan below) {
    const std::size_t word = kLeadWords + row.start / 64;  // the word of column 0
    const std::size_t bit = 64 * word;                     // its bit 0 in the masks
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i zero = _mm256_setzero_si256();
    // Of each of the four words, the bit of column 0 counted from the word's bit 0, and the same
    // with those below 0 raised to 0.
    const __m256i column0 = _mm256_sub_epi64(_mm256_set1_epi64x(static_cast<long long>(row.start % 64)),
                                             _mm256_setr_epi64x(0, 64, 128, 192));
    auto atLeastZero = [&](__m256i bits) { return _mm256_andnot_si256(_mm256_cmpgt_epi64(zero, bits), bits); };
    const __m256i fromColumn0 = _mm256_sllv_epi64(ones, atLeastZero(column0));
    // The bits of columns 0 to `count` - 1.
    auto columnsBefore = [&](std::size_t count) {
      const __m256i end = atLeastZero(_mm256_add_epi64(column0, _mm256_set1_epi64x(static_cast<long long>(count))));
      return _mm256_andnot_si256(_mm256_sllv_epi64(ones, end), fromColumn0);
    };
    auto load = [](const std::uint64_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); };
    const __m256i digits = _mm256_and_si256(load(state.digits + word), columnsBefore(row.length));
    const __m256i three = _mm256_or_si256(
        _mm256_and_si256(load(state.starts + word), columnsBefore(row.length)),
        _mm256_or_si256(
            _mm256_and_si256(wordsFrom(state.starts, bit + above.start - row.start), columnsBefore(above.length)),
            _mm256_and_si256(wordsFrom(state.starts, bit + below.start - row.start), columnsBefore(below.length))));
    // Nothing is near the row beyond its first and last words: no neighbours outside the four.
    const __m256i previous = _mm256_blend_epi32(_mm256_permute4x64_epi64(three, 0x90), zero, 0x03);
    const __m256i next = _mm256_blend_epi32(_mm256_permute4x64_epi64(three, 0xF9), zero, 0xC0);
    const __m256i near = _mm256_or_si256(
        _mm256_or_si256(three, _mm256_or_si256(_mm256_slli_epi64(three, 1), _mm256_srli_epi64(three, 1))),
        _mm256_or_si256(_mm256_srli_epi64(previous, 63), _mm256_slli_epi64(next, 63)));
    const __m256i sum = _mm256_add_epi64(digits, _mm256_and_si256(digits, near));
    // An unsigned compare, as a signed one of both sides with their top bits flipped.
    const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
    const __m256i overflow = _mm256_cmpgt_epi64(_mm256_xor_si256(digits, sign), _mm256_xor_si256(sum, sign));
    const auto overflows = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(overflow)));
    const auto allOnes = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(sum, ones))));
    const unsigned carried = walk::carriesInto(overflows, allOnes, false);
    const __m256i lane = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i into = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(carried)), lane),
                                            lane);  // -1 where carried in
    const __m256i ends = _mm256_andnot_si256(digits, _mm256_sub_epi64(sum, into));
    // The rows beside it may have ends in its first and last words; the words between are its own.
    const std::size_t last = (row.start % 64 + row.length) / 64;  // the word of the column past it
    std::uint64_t* const words = state.ends + word;
    const __m256i merged =
        _mm256_or_si256(ends, _mm256_zextsi128_si256(_mm_cvtsi64_si128(static_cast<long long>(words[0]))));
    const auto lastLane = static_cast<int>(last);
    _mm256_maskstore_epi64(reinterpret_cast<long long*>(words),
                           _mm256_cmpgt_epi64(_mm256_set1_epi64x(lastLane), _mm256_setr_epi64x(0, 1, 2, 3)), merged);
    const __m256i lastWord =
        _mm256_permutevar8x32_epi32(merged, _mm256_setr_epi32(2 * lastLane, 2 * lastLane + 1, 0, 0, 0, 0, 0, 0));
    words[last] |= static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(lastWord)));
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
  static void shortSum64(const char* p, bool first, std::uint64_t lastDigits, std::uint64_t digits, Sums& sums) {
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
      const __m256i index = _mm256_or_si256(
          _mm256_and_si256(bytesOf(static_cast<std::uint32_t>(oddIndex >> half)), _mm256_set1_epi8(1)),
          _mm256_and_si256(bytesOf(static_cast<std::uint32_t>(highIndex >> half)), _mm256_set1_epi8(2)));
      pairs = _mm256_add_epi16(pairs, _mm256_maddubs_epi16(values, _mm256_shuffle_epi8(weightOf, index)));
    }
    sums.shorts = _mm256_add_epi32(sums.shorts, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    // The digits before p of the numbers that end in its first two columns.
    if ((lastDigits & 3) != 0 && !first) sums.before += walk::shortDigitsBefore(p, lastDigits, tens);
  }

  // Adds to sums.tops the digits before the last sixteen of the number whose last digit is at
  // `column` of p, with `readable` bytes before p; false when there are more than three of them,
  // a number of 20 digits or more, which is read on its own.
  [[gnu::noinline]] static bool addTop(const char* p, std::size_t column, std::size_t readable, Sums& sums) {
    std::uint64_t top = 0;
    std::uint64_t place = 1;
    for (std::size_t back = 16; back <= column + readable; ++back, place *= 10) {
      const char digit = *(p + static_cast<std::ptrdiff_t>(column) - static_cast<std::ptrdiff_t>(back));
      if (!isDigit(static_cast<unsigned char>(digit))) break;
      if (place == 1000) return false;
      top += static_cast<std::uint64_t>(digit - '0') * place;
    }
    sums.tops += top;
    return true;
  }

  // Adds to `sums` the counted numbers of up to 19 digits whose last digits are the bits of
  // `lastDigits`, among the 64 bytes at p, before which `readable` bytes (up to 64) may be read;
  // the walk gives it the numbers of four digits or more. The last digits of longer numbers, and
  // of those too near the start of the text for 16 bytes to be read, are left in `unvalued`. Two
  // numbers at a time, a 128-bit lane each: the 16 bytes ending at its last digit, those before
  // the number cleared by a sliding mask of its length, then multiply-add steps to two values of
  // eight digits.
  static void sumCounted64(const char* p, std::size_t readable, std::uint64_t lastDigits, std::uint64_t& unvalued,
                           Sums& sums) {
    // From byte 16 - n on, 16 bytes of which the last n are 0xFF.
    static constexpr std::uint8_t kSlide[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    unvalued = 0;
    // The last sixteen digits of the next number that can be valued here, as 0 to 9 with zeros
    // before them, or zeros when none is left.
    auto nextDigits = [&]() {
      while (lastDigits != 0) {
        const auto column = static_cast<std::size_t>(__builtin_ctzll(lastDigits));
        const std::uint64_t bit = lastDigits & (~lastDigits + 1);
        lastDigits &= lastDigits - 1;
        if (column + readable < 15) {
          unvalued |= bit;
          continue;
        }
        const __m128i offsets =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + column - 15)), _mm_set1_epi8('0'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
        // The digits ending the 16 bytes: the leading ones of the mask moved to the top.
        const auto count =
            static_cast<std::size_t>(__builtin_clz(~(static_cast<std::uint32_t>(_mm_movemask_epi8(isDigit)) << 16)));
        if (count == 16 && !addTop(p, column, readable, sums)) {
          unvalued |= bit;
          continue;
        }
        return _mm_and_si128(offsets, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSlide + count)));
      }
      return _mm_setzero_si128();
    };
    while (lastDigits != 0) {
      const __m128i first = nextDigits();
      const __m128i second = nextDigits();
      const __m256i digits = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
      const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));  // 10 x first + second
      const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));  // 100 x first + second
      // 10,000 x first + second: a lane's eight digits before the last eight in its 32-bit element
      // 0, its last eight in element 1, zeros above.
      const __m256i eights =
          _mm256_madd_epi16(_mm256_packus_epi32(fours, _mm256_setzero_si256()), _mm256_set1_epi32(0x00012710));
      sums.highs = _mm256_add_epi64(sums.highs, _mm256_and_si256(eights, _mm256_set1_epi64x(0xFFFFFFFF)));
      sums.lows = _mm256_add_epi64(sums.lows, _mm256_srli_epi64(eights, 32));
    }
  }
};

}  // namespace

extern const Kernel kAvx2Kernel = walk::kernelFor<Avx2>("avx2");

}  // namespace schema
