// The AVX-512 target. This file alone is compiled for the AVX-512 features listed for it in
// CMakeLists.txt (foundation, byte and word, conflict detection, byte permutes, byte compress,
// byte dot products and the population counts of bytes and of 64-bit lanes), and bestKernel() picks
// it only where the CPU reports every one of them.

// GCC 12's AVX-512 headers start some intrinsics from an undefined vector, which
// -Wmaybe-uninitialized takes for a read of an uninitialised value (GCC bug 105593, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "schema/avx512_bytes.h"
#include "schema/avx512_group.h"
#include "schema/avx512_numbers.h"
#include "schema/kernels.h"
#include "schema/narrow_permutes.h"
#include "schema/walk.h"
#include "schema/wide_number_lanes.h"

namespace schema {

namespace {

// Numbers valued eight at a time over wide lanes, whose bytes VBMI's permutes pick out.
struct Avx512 : walk::WideLaneSums<Avx512NumberLanes>, walk::ClassifiesBothWays<Avx512> {
  using Group = Avx512Group;
  using SmallGroup = Group;
  static constexpr bool kRowsByGroup = true;

  // A chunk of narrow rows all at once, by byte permutes across the 64 bytes of a word, whatever
  // its rows' widths: that beats them one by one at every width.
  static constexpr std::size_t kStrideAtOnce = walk::kNarrowStride;
  static void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
    walk::markNarrowRowsAtOnce<Avx512WordBytes>(state, from, to);
  }

  // Where the text has no carriage returns, the bytes after the word need not be loaded and
  // compared: the carriage returns are only or'ed together.
  using Returns = std::uint64_t;
  static Returns noReturns() { return 0; }
  static bool anyReturns(Returns returns) { return returns != 0; }

  // The byte classes of the 64 bytes at p, both ways (walk::ClassifiesBothWays): with
  // kBeforeLineFeeds a carriage return just before a line feed is no symbol byte; without, every
  // carriage return is one, and each is noted in `returns`.
  template <bool kBeforeLineFeeds>
  static void classifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                            Returns& returns) {
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    const __m512i bytes = _mm512_loadu_si512(p);
    // A byte is a digit when byte - '0', taken unsigned, is at most 9.
    digits = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    lineFeeds = _mm512_cmpeq_epi8_mask(bytes, lineFeed);
    const std::uint64_t isReturn = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    std::uint64_t other = digits | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('.')) | lineFeeds;
    if constexpr (kBeforeLineFeeds) {
      // A carriage return just before a line feed: the bytes one further on, loaded as they are.
      other |= isReturn & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 1), lineFeed);
    } else {
      returns |= isReturn;
    }
    symbols = ~other;
  }
};

}  // namespace

// Found by this name in the list of kernels that schema/kernels.cpp chooses from.
extern const Kernel kAvx512Kernel = walk::kernelFor<Avx512>("avx512");

}  // namespace schema
