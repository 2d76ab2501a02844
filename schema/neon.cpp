// The NEON target. NEON (Advanced SIMD) is part of every AArch64 CPU, so this file needs no flags
// of its own.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "schema/kernels.h"
#include "schema/narrow_permutes.h"
#include "schema/neon_bits.h"
#include "schema/neon_bytes.h"
#include "schema/neon_group.h"
#include "schema/neon_numbers.h"
#include "schema/number_lanes.h"
#include "schema/walk.h"

namespace schema {

namespace {

// The values of counted numbers are those of the lanes of numbers, four 64-bit lanes in two
// registers.
struct Neon : walk::LaneSums<NeonNumberLanes>, walk::ClassifiesBothWays<Neon> {
  // The group of eight words is four registers, for the stream; rows of more than kShortRow
  // columns among rows of other widths are marked in steps, since with two words a register a
  // group takes more instructions than the steps most long rows need (bench/README.md).
  using Group = NeonGroup;
  using SmallGroup = Group;
  static constexpr bool kRowsByGroup = false;

  // A chunk of narrow rows all at once, over byte lanes of four registers, where its rows average
  // at most 8 bytes with their line feeds: with twice AVX2's registers a word, the lanes take no
  // more instructions than rows of mixed widths one by one only where rows are that short, while
  // one by one mispredicts a branch or two a word at any width (bench/README.md).
  static constexpr std::size_t kStrideAtOnce = 8;
  static void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
    walk::markNarrowRowsAtOnceByReach<NeonWordBytes>(state, from, to);
  }

  // Where the text has no carriage returns, the bytes after each part need not be loaded and
  // compared: the carriage returns are only or'ed together.
  using Returns = uint8x16_t;
  static Returns noReturns() { return vdupq_n_u8(0); }
  static bool anyReturns(Returns returns) { return vmaxvq_u8(returns) != 0; }

  // The byte classes of the 64 bytes at p, both ways (walk::ClassifiesBothWays): with
  // kBeforeLineFeeds a carriage return just before a line feed is no symbol byte; without, every
  // carriage return is one, and each is noted in `returns`.
  template <bool kBeforeLineFeeds>
  static void classifyBytes(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                            Returns& returns) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(p);
    uint8x16_t isDigit[4];
    uint8x16_t isOther[4];  // digits, dots, line feeds and (with kBeforeLineFeeds) returns before them
    uint8x16_t isLineFeed[4];
    for (std::size_t part = 0; part < 4; ++part) {
      const uint8x16_t text = vld1q_u8(bytes + 16 * part);
      // A byte is a digit when byte - '0', wrapping, is at most 9: one subtract and one compare.
      isDigit[part] = vcleq_u8(vsubq_u8(text, vdupq_n_u8('0')), vdupq_n_u8(9));
      isLineFeed[part] = vceqq_u8(text, vdupq_n_u8('\n'));
      const uint8x16_t isReturn = vceqq_u8(text, vdupq_n_u8('\r'));
      uint8x16_t other = vorrq_u8(vorrq_u8(isDigit[part], vceqq_u8(text, vdupq_n_u8('.'))), isLineFeed[part]);
      if constexpr (kBeforeLineFeeds) {
        // A carriage return just before a line feed: the bytes one further on, loaded as they are.
        other = vorrq_u8(other, vandq_u8(isReturn, vceqq_u8(vld1q_u8(bytes + 16 * part + 1), vdupq_n_u8('\n'))));
      } else {
        returns = vorrq_u8(returns, isReturn);
      }
      isOther[part] = other;
    }
    digits = bitsOfBytes(isDigit);
    symbols = ~bitsOfBytes(isOther);
    lineFeeds = bitsOfBytes(isLineFeed);
  }
};

}  // namespace

// Found by this name in the list of kernels that schema/kernels.cpp chooses from.
extern const Kernel kNeonKernel = walk::kernelFor<Neon>("neon");

}  // namespace schema
