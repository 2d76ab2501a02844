// The AVX2 target. This file alone is compiled for the features listed for it in CMakeLists.txt,
// and bestKernel() picks it only where the CPU reports every one of them.

#include <immintrin.h>

#include "schema/avx2_bytes.h"
#include "schema/avx2_group.h"
#include "schema/avx2_numbers.h"
#include "schema/kernels.h"
#include "schema/narrow_permutes.h"
#include "schema/number_lanes.h"
#include "schema/walk.h"

namespace schema {

namespace {

// The values of counted numbers are those of the lanes of numbers, four 64-bit lanes a register.
struct Avx2 : walk::LaneSums<Avx2NumberLanes>, walk::ClassifiesBothWays<Avx2> {
  using Group = Avx2Group<2>;
  using SmallGroup = Avx2Group<1>;
  static constexpr bool kRowsByGroup = true;

  // A chunk of narrow rows all at once, over byte lanes of two registers, where its rows average
  // at most 12 bytes with their line feeds: with AVX2's shuffles within 16 bytes that costs as much
  // a word as rows of mixed widths one by one do at about 15 bytes a row (bench/README.md). Its
  // picks look in two or three pieces of 16, not five, where every row has at most 16 or 32 bytes
  // with its line feed.
  static constexpr std::size_t kStrideAtOnce = 12;
  static void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
    walk::markNarrowRowsAtOnceByReach<Avx2WordBytes>(state, from, to);
  }

  static std::uint64_t bitsOf(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
  }

  // Where the text has no carriage returns, the bytes after each half need not be loaded and
  // compared: the carriage returns are only or'ed together.
  using Returns = __m256i;
  static Returns noReturns() { return _mm256_setzero_si256(); }
  static bool anyReturns(Returns returns) { return _mm256_testz_si256(returns, returns) == 0; }

  // The byte classes of the 64 bytes at p, both ways (walk::ClassifiesBothWays): with
  // kBeforeLineFeeds a carriage return just before a line feed is no symbol byte; without, every
  // carriage return is one, and each is noted in `returns`.
  template <bool kBeforeLineFeeds>
  static void classifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                            Returns& returns) {
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    // A byte is a digit when byte + 0x50 wraps '0' to '9' onto -128 to -119, the only bytes
    // below -118 as signed: one add and one compare.
    const __m256i shift = _mm256_set1_epi8(0x50);
    const __m256i bound = _mm256_set1_epi8(-118);
    struct Half {
      __m256i digit;
      __m256i lineFeed;
      __m256i other;  // not a symbol byte of a row: a digit, '.', a line feed or a carriage return before one
    };
    auto half = [&](const char* at) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i digit = _mm256_cmpgt_epi8(bound, _mm256_add_epi8(bytes, shift));
      const __m256i isLineFeed = _mm256_cmpeq_epi8(bytes, lineFeed);
      const __m256i isReturn = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'));
      __m256i other =
          _mm256_or_si256(_mm256_or_si256(digit, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'))), isLineFeed);
      if constexpr (kBeforeLineFeeds) {
        // A carriage return just before a line feed: the bytes one further on, loaded as they are.
        other = _mm256_or_si256(
            other,
            _mm256_and_si256(
                isReturn, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), lineFeed)));
      } else {
        returns = _mm256_or_si256(returns, isReturn);
      }
      return Half{digit, isLineFeed, other};
    };
    const Half low = half(p);
    const Half high = half(p + 32);
    digits = bitsOf(low.digit, high.digit);
    symbols = ~bitsOf(low.other, high.other);
    lineFeeds = bitsOf(low.lineFeed, high.lineFeed);
  }
};

}  // namespace

// Found by this name in the list of kernels that schema/kernels.cpp chooses from.
extern const Kernel kAvx2Kernel = walk::kernelFor<Avx2>("avx2");

}  // namespace schema
