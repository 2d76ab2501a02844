// The AVX-512 target. This file alone is compiled for the AVX-512 features listed for it in
// CMakeLists.txt (foundation, byte and word, conflict detection, byte permutes and byte
// compress), and bestKernel() picks it only where the CPU reports every one of them.

// GCC 12's AVX-512 headers start some intrinsics from an undefined vector, which
// -Wmaybe-uninitialized takes for a read of an uninitialised value (GCC bug 105593, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "schema/avx512_bytes.h"
#include "schema/avx512_group.h"
#include "schema/kernels.h"
#include "schema/narrow_permutes.h"
#include "schema/walk.h"

namespace schema {

namespace {

struct Avx512 {
  using Group = Avx512Group;
  using SmallGroup = Group;
  static constexpr bool kRowsByGroup = true;

  // The sums of a chunk, kept in registers: those of short numbers in 32-bit lanes (a word adds at
  // most 1,980 to a lane, so a chunk of 4,096 words fits); those of numbers of up to 15 digits in
  // 64-bit lanes (each below 10^15, at most 8,192 of them a lane in a chunk: below 2^63); and of
  // longer ones the value of their digits before the last eight (below 10^11) in 64-bit lanes of
  // their own, their last eight digits going with the shorter numbers.
  struct Sums {
    __m512i shorts = _mm512_setzero_si512();
    __m512i longs = _mm512_setzero_si512();
    __m512i highs = _mm512_setzero_si512();
  };

  static void addSums(const Sums& sums, Total& total) {
    total.add(static_cast<std::uint32_t>(_mm512_reduce_add_epi32(sums.shorts)));
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, sums.longs);
    for (const std::uint64_t lane : lanes) total.add(lane);
    total.addProduct(static_cast<std::uint64_t>(_mm512_reduce_add_epi64(sums.highs)), 100000000);
  }

  // A chunk of narrow rows all at once, by byte permutes across the 64 bytes of a word.
  static void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
    walk::markNarrowRowsAtOnce<Avx512WordBytes>(state, from, to);
  }

  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                         std::uint64_t& returns) {
    const __m512i bytes = _mm512_loadu_si512(p);
    // A byte is a digit when byte - '0', taken unsigned, is at most 9.
    digits = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    symbols = ~(digits | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('.')));
    lineFeeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
  }

  // The digits of the counted numbers of one to three digits, weighted by their places: each
  // byte's weight chosen by its bits.
  static void weighDigits64(const char* p, std::uint64_t ones, std::uint64_t tens, std::uint64_t hundreds, Sums& sums) {
    const __m512i values = _mm512_and_si512(_mm512_loadu_si512(p), _mm512_set1_epi8(0x0F));
    __m512i weights = _mm512_maskz_mov_epi8(ones, _mm512_set1_epi8(1));
    weights = _mm512_mask_mov_epi8(weights, tens, _mm512_set1_epi8(10));
    weights = _mm512_mask_mov_epi8(weights, hundreds, _mm512_set1_epi8(100));
    // Pairs of products of at most 900 in each 16-bit lane, then 32-bit lanes.
    const __m512i pairs = _mm512_maddubs_epi16(values, weights);
    sums.shorts = _mm512_add_epi32(sums.shorts, _mm512_madd_epi16(pairs, _mm512_set1_epi16(1)));
  }

  // The values of eight numbers of up to eight digits, one a 64-bit lane, each lane holding its
  // number's digits as 0 to 9 in its last bytes, the most significant first, and zeros before.
  static __m512i eightDigitValues(__m512i digits) {
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));  // 10 x first + second
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));  // 100 x first + second
    return _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)), _mm512_srli_epi64(fours, 32));
  }

  // The digits of each lane's number among the eight bytes `bytes`: the run of digit bytes that
  // ends the lane, as 0 to 9, and zeros before it; `run` gets the bits of that run, 8 a digit.
  static __m512i trailingDigits(__m512i bytes, __m512i& run) {
    const __m512i offsets = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
    const __mmask64 isDigit = _mm512_cmple_epu8_mask(offsets, _mm512_set1_epi8(9));
    // The bits above a lane's last byte that is not a digit: 8 for each digit byte after it.
    run = _mm512_lzcnt_epi64(_mm512_movm_epi8(~isDigit));
    const __m512i keep = _mm512_sllv_epi64(_mm512_set1_epi64(-1), _mm512_sub_epi64(_mm512_set1_epi64(64), run));
    return _mm512_and_si512(offsets, keep);
  }

  // Adds to `sums` up to four counted numbers of up to 15 digits, one a 128-bit lane, whose last
  // digits are the bits of `lastDigits`; false, adding nothing, when one has more digits. Each
  // lane takes the 16 bytes ending at its number's last digit (those before the text masked
  // off), keeps the digits after its last other byte, and multiply-add steps make two values of
  // eight digits. Words of few numbers go this way: it takes a few narrow operations a number,
  // where the gathers of eight take the same wide ones for one number as for eight.
  static bool sumFew(const char* p, std::size_t readable, std::uint64_t lastDigits, Sums& sums) {
    __m128i lanes[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int lane = 0; lastDigits != 0; ++lane, lastDigits &= lastDigits - 1) {
      const auto column = static_cast<std::size_t>(__builtin_ctzll(lastDigits));
      const auto there = static_cast<__mmask16>(column + readable >= 15 ? 0xFFFF : 0xFFFF << (15 - column - readable));
      const __m128i offsets =
          _mm_sub_epi8(_mm_maskz_loadu_epi8(there, p + static_cast<std::ptrdiff_t>(column) - 15), _mm_set1_epi8('0'));
      const auto others =
          static_cast<std::uint32_t>(static_cast<__mmask16>(~_mm_cmple_epu8_mask(offsets, _mm_set1_epi8(9))));
      if (others == 0) return false;
      const auto keep = static_cast<__mmask16>(0xFFFFU << (32 - __builtin_clz(others)));
      lanes[lane] = _mm_maskz_mov_epi8(keep, offsets);
    }
    const __m512i digits = _mm512_inserti32x4(
        _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(lanes[0]), lanes[1], 1), lanes[2], 2), lanes[3],
        3);
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));  // 10 x first + second
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));  // 100 x first + second
    // 10,000 x first + second: a lane's digits before its last eight in its 32-bit element 0, its
    // last eight in element 1, zeros above.
    const __m512i eights =
        _mm512_madd_epi16(_mm512_packus_epi32(fours, _mm512_setzero_si512()), _mm512_set1_epi32(0x00012710));
    sums.longs = _mm512_add_epi64(sums.longs, _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                                                               _mm512_srli_epi64(eights, 32)));
    return true;
  }

  // Adds to `sums` the counted numbers of up to 19 digits whose last digits are the bits of
  // `lastDigits`, among the 64 bytes at p, before which `readable` bytes (up to 64) may be read;
  // the walk gives it the numbers of four digits or more. The last digits of longer numbers are
  // left in `unvalued`. Eight numbers at a time: each number's eight bytes ending at its last
  // digit are gathered into a 64-bit lane from the 128 bytes before and at p, then the eight
  // before those where all eight are digits, and the eight before those again: the lanes tell
  // the numbers of nine digits or more apart themselves, so `longDigits` is not needed.
  static void sumCounted64(const char* p, std::size_t readable, std::uint64_t lastDigits, std::uint64_t /*longDigits*/,
                           std::uint64_t& unvalued, Sums& sums) {
    unvalued = 0;
    if (__builtin_popcountll(lastDigits) <= 4 && sumFew(p, readable, lastDigits, sums)) return;
    const __m512i here = _mm512_loadu_si512(p);
    const __m512i before = readable >= 64  ? _mm512_loadu_si512(p - 64)
                           : readable == 0 ? _mm512_setzero_si512()
                                           : _mm512_maskz_loadu_epi8(~std::uint64_t{0} << (64 - readable), p - 64);
    // Byte k: the column of the k-th last digit.
    const __m512i ends = _mm512_maskz_compress_epi8(lastDigits, Avx512WordBytes::columns().lanes);
    // Byte j of lane k: the k-th column, then the window byte j - 7 from it, the window
    // beginning 64 bytes before p.
    const __m512i laneOf =
        _mm512_set_epi8(7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4,
                        3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i fromEnd = _mm512_set1_epi64(0x403F3E3D3C3B3A39LL);  // 57 + j for byte j
    const __m512i allDigits = _mm512_set1_epi64(64);
    const auto count = static_cast<std::size_t>(__builtin_popcountll(lastDigits));
    std::uint64_t longLanes = 0;
    for (std::size_t group = 0; group < count; group += 8) {
      const __m512i spread =
          _mm512_permutexvar_epi8(_mm512_add_epi8(laneOf, _mm512_set1_epi8(static_cast<char>(group))), ends);
      const __m512i window = _mm512_add_epi8(spread, fromEnd);
      const auto inGroup = static_cast<__mmask8>(count - group >= 8 ? 0xFF : (1U << (count - group)) - 1);
      __m512i run;
      __m512i values = eightDigitValues(trailingDigits(_mm512_permutex2var_epi8(before, window, here), run));
      const __mmask8 eightOrMore = _mm512_mask_cmpeq_epi64_mask(inGroup, run, allDigits);
      __mmask8 sixteenOrMore = 0;
      __mmask8 overNineteen = 0;
      if (eightOrMore != 0) {
        const __m512i middle = eightDigitValues(
            trailingDigits(_mm512_permutex2var_epi8(before, _mm512_sub_epi8(window, _mm512_set1_epi8(8)), here), run));
        sixteenOrMore = _mm512_mask_cmpeq_epi64_mask(eightOrMore, run, allDigits);
        if (sixteenOrMore != 0) {
          // Sixteen digits or more: the digits before those, three at most, and the value of all
          // but the last eight kept apart.
          const __m512i top = eightDigitValues(trailingDigits(
              _mm512_permutex2var_epi8(before, _mm512_sub_epi8(window, _mm512_set1_epi8(16)), here), run));
          overNineteen = _mm512_mask_cmpgt_epu64_mask(sixteenOrMore, run, _mm512_set1_epi64(24));
          const auto valued = static_cast<__mmask8>(sixteenOrMore & ~overNineteen);
          sums.highs =
              _mm512_mask_add_epi64(sums.highs, valued, sums.highs,
                                    _mm512_add_epi64(_mm512_mul_epu32(top, _mm512_set1_epi64(100000000)), middle));
          sums.longs = _mm512_mask_add_epi64(sums.longs, valued, sums.longs, values);
        }
        values =
            _mm512_mask_add_epi64(values, eightOrMore, values, _mm512_mul_epu32(middle, _mm512_set1_epi64(100000000)));
      }
      sums.longs =
          _mm512_mask_add_epi64(sums.longs, static_cast<__mmask8>(inGroup & ~sixteenOrMore), sums.longs, values);
      longLanes |= std::uint64_t{static_cast<std::uint8_t>(overNineteen)} << group;
    }
    unvalued = _pdep_u64(longLanes, lastDigits);
  }
};

}  // namespace

// Found by this name in the list of kernels that schema/kernels.cpp chooses from.
extern const Kernel kAvx512Kernel = walk::kernelFor<Avx512>("avx512");

}  // namespace schema
