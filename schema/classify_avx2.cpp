// The AVX2 kernels. This file alone is compiled for AVX2, BMI1, BMI2 and POPCNT (every AVX2 CPU
// has them); bestKernel() picks one only where the CPU reports all four.

#include <immintrin.h>

#include "schema/kernels.h"
#include "schema/vector_classes.h"
#include "schema/walks.h"

namespace schema {

namespace {

// For each mask of 8 lanes of 16 bits, the byte shuffle that packs the chosen lanes to the front
// (4 KiB, built at compile time).
struct CompressTable {
  alignas(16) std::uint8_t shuffle[256][16];
};
constexpr CompressTable makeCompressTable() {
  CompressTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if (((mask >> lane) & 1U) != 0) {
        table.shuffle[mask][at++] = static_cast<std::uint8_t>(2 * lane);
        table.shuffle[mask][at++] = static_cast<std::uint8_t>(2 * lane + 1);
      }
    }
    while (at < 16) table.shuffle[mask][at++] = 0x80;
  }
  return table;
}
constexpr CompressTable kCompress = makeCompressTable();

struct Avx2 {
  // Eight columns a step: the shuffle for their eight bits of `ends` packs their codes, and one
  // 16-byte store writes them, with whatever follows, to `out`.
  static void compressCodes(std::uint64_t ends, const std::uint16_t* values, NumberCode* out) {
    for (std::size_t group = 0; group < 8; ++group) {
      const auto mask = static_cast<unsigned>(ends >> (8 * group)) & 0xFFU;
      const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * group));
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.shuffle[mask]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, shuffle));
      out += __builtin_popcount(mask);
    }
  }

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

  static bool decideRowWords(const std::uint64_t* nums, const std::uint64_t* const (&symbols)[3],
                             std::uint64_t* counted, std::uint64_t* spanEnds) {
    auto load = [](const std::uint64_t* words) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)); };
    const __m256i zero = _mm256_setzero_si256();
    // Each word's neighbour words: before (none for word 0), and after (word 3 takes itself: it
    // lies past the row, holds none of its digits, and what it is told does not matter).
    auto wordBefore = [&](__m256i v) { return _mm256_blend_epi32(_mm256_permute4x64_epi64(v, 0x90), zero, 0x03); };
    auto wordAfter = [](__m256i v) { return _mm256_permute4x64_epi64(v, 0xF9); };
    const __m256i digits = load(nums);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi64(digits, _mm256_cmpeq_epi64(zero, zero))) != 0) return false;
    const __m256i starts = _mm256_or_si256(_mm256_or_si256(load(symbols[0]), load(symbols[1])), load(symbols[2]));
    const __m256i near = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(starts, _mm256_slli_epi64(starts, 1)), _mm256_srli_epi64(starts, 1)),
        _mm256_or_si256(_mm256_srli_epi64(wordBefore(starts), 63), _mm256_slli_epi64(wordAfter(starts), 63)));
    const __m256i nearDigits = _mm256_and_si256(digits, near);
    const __m256i sum = _mm256_add_epi64(digits, nearDigits);
    // The carry out of digits + nearDigits, nearDigits being a part of digits: the top bit of
    // nearDigits | (digits & ~sum). It goes into the next word, where it cannot carry again,
    // that word not being all digits.
    const __m256i carryOut = _mm256_srli_epi64(_mm256_or_si256(nearDigits, _mm256_andnot_si256(sum, digits)), 63);
    const __m256i total = _mm256_add_epi64(sum, wordBefore(carryOut));
    const __m256i ends = _mm256_or_si256(_mm256_slli_epi64(digits, 1), _mm256_srli_epi64(wordBefore(digits), 63));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counted), _mm256_andnot_si256(digits, total));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(spanEnds), _mm256_andnot_si256(digits, ends));
    return true;
  }

  static std::size_t trailingZeros(std::uint64_t bits) { return _tzcnt_u64(bits); }

  static std::uint64_t shortValues64(const char* p, bool first, std::uint16_t* values) {
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    // The weights of the byte pairs (last two digits, the digit before them).
    const __m256i weights = _mm256_set1_epi16(1 + (100 << 8));
    // byte - '0' for every byte, and where that is a digit value (at most 9, taken unsigned).
    auto isDigit = [&](__m256i offset) { return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset); };
    std::uint64_t digits = 0;
    for (int half = 0; half < 64; half += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
      __m256i before1;
      __m256i before2;
      if (first && half == 0) {
        // Nothing before the row: shift zeros in across the two lanes.
        const __m256i carry = _mm256_permute2x128_si256(bytes, bytes, 0x08);
        before1 = _mm256_alignr_epi8(bytes, carry, 15);
        before2 = _mm256_alignr_epi8(bytes, carry, 14);
      } else {
        before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 1));
        before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 2));
      }
      const __m256i d0 = _mm256_sub_epi8(bytes, zero);
      const __m256i offset1 = _mm256_sub_epi8(before1, zero);
      const __m256i offset2 = _mm256_sub_epi8(before2, zero);
      const __m256i isDigit1 = isDigit(offset1);
      const __m256i d1 = _mm256_and_si256(offset1, isDigit1);
      const __m256i d2 = _mm256_and_si256(offset2, _mm256_and_si256(isDigit1, isDigit(offset2)));
      // d0 + 10 x d1: d1 is at most 9, so the 16-bit shifts carry nothing between bytes.
      const __m256i lastTwo = _mm256_add_epi8(d0, _mm256_add_epi8(_mm256_slli_epi16(d1, 3), _mm256_slli_epi16(d1, 1)));
      // Pairs (lastTwo, d2) of columns in order, two 16-column runs a lane after the permutes,
      // weighted 1 and 100 and added into 16 bits.
      const __m256i low = _mm256_permute4x64_epi64(lastTwo, 0xD8);
      const __m256i high = _mm256_permute4x64_epi64(d2, 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + half),
                          _mm256_maddubs_epi16(_mm256_unpacklo_epi8(low, high), weights));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + half + 16),
                          _mm256_maddubs_epi16(_mm256_unpackhi_epi8(low, high), weights));
      digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isDigit(d0)))} << half;
    }
    return digits;
  }
};

// The same with pext, for the CPUs that run it in hardware (see kernels.cpp).
struct Avx2Pext : Avx2 {
  static std::uint64_t gatherBits(std::uint64_t bits, std::uint64_t mask) { return _pext_u64(bits, mask); }

  static std::uint64_t rankedSum(const NumberCode* codes, std::size_t count, std::uint64_t& ranks) {
    const __m256i bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                           static_cast<short>(0x8000));
    const __m256i allOnes = _mm256_set1_epi16(-1);
    // madd adds signed 16-bit lanes: each code is taken less 32768, which the end adds back.
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    __m256i sums = _mm256_setzero_si256();
    std::uint64_t longRanks = 0;
    std::size_t groups = 0;
    for (std::uint64_t left = ranks; groups * 16 < count; left >>= 16, ++groups) {
      const __m256i chosen =
          _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(static_cast<short>(left)), bits), bits);
      const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + groups * 16));
      const __m256i chosenLongs = _mm256_and_si256(chosen, _mm256_cmpeq_epi16(group, allOnes));
      // One bit a code: every other bit of the byte mask.
      const auto longBytes = static_cast<std::uint32_t>(_mm256_movemask_epi8(chosenLongs));
      longRanks |= _pext_u64(longBytes, 0x55555555U) << (groups * 16);
      const __m256i added = _mm256_andnot_si256(chosenLongs, _mm256_and_si256(group, chosen));
      sums = _mm256_add_epi32(sums, _mm256_madd_epi16(_mm256_xor_si256(added, bias), _mm256_set1_epi16(1)));
    }
    ranks = longRanks;
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint64_t>(std::int64_t{_mm_cvtsi128_si32(sum)} +
                                      static_cast<std::int64_t>(groups) * 16 * 32768);
  }
};

}  // namespace

const Kernel kAvx2Kernel = walks::kernelFor<Avx2>("avx2");
const Kernel kAvx2PextKernel = walks::kernelFor<Avx2Pext>("avx2_pext");

}  // namespace schema
