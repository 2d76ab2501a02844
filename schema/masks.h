#pragma once

// Bits of the chunk's masks read and set from any bit: the loads every way of marking rows uses.
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set, and call the compiler's builtins
// rather than the inline functions of <bit>, whose one definition the linker could take from any
// kernel file.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "schema/walk_state.h"

namespace schema::walk {

// Bits at + 0 to at + 63 of a mask that begins kLeadWords words into `mask`: `at` may be as low
// as -64 x kLeadWords, and the word after the one that holds bit `at` is read.
static inline std::uint64_t bitsFrom(const std::uint64_t* mask, std::ptrdiff_t at) {
  const auto bit = static_cast<std::size_t>(at + static_cast<std::ptrdiff_t>(64 * kLeadWords));
  const std::size_t shift = bit % 64;
  // A shift by 1 and then by 63 - shift is a shift by 64 - shift that stays defined at 0.
  return (mask[bit / 64] >> shift) | ((mask[bit / 64 + 1] << 1) << (63 - shift));
}

// At least bits at + 0 to at + 56 of such a mask, with one load where the bytes of a word are
// in order of their bits; the bits above those are clear or right.
static inline std::uint64_t bitsNear(const std::uint64_t* mask, std::ptrdiff_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto bit = static_cast<std::size_t>(at + static_cast<std::ptrdiff_t>(64 * kLeadWords));
    std::uint64_t bits = 0;
    std::memcpy(&bits, reinterpret_cast<const char*>(mask) + bit / 8, 8);
    return bits >> (bit % 8);
  } else {
    return bitsFrom(mask, at);
  }
}

// The longest row whose masks bitsNear reads at once, from its column -1 to its column after the
// last.
inline constexpr std::size_t kShortRow = 55;
// The width of a row that is not there: no row's.
inline constexpr std::size_t kNoWidth = ~std::size_t{0};

// The bits of word w of a mask that stand for the bytes [from, to): all of them but in the words
// of `from` and of `to` - 1.
static inline std::uint64_t wordBitsIn(std::size_t w, std::size_t from, std::size_t to) {
  const std::uint64_t fromBit = from >= 64 * w + 64 ? 0
                                : from <= 64 * w    ? ~std::uint64_t{0}
                                                    : ~std::uint64_t{0} << (from - 64 * w);
  const std::uint64_t toBit = to >= 64 * w + 64 ? ~std::uint64_t{0}
                              : to <= 64 * w    ? 0
                                                : (std::uint64_t{1} << (to - 64 * w)) - 1;
  return fromBit & toBit;
}

// The same for a pass over the words from that of `from` to that of `to` - 1, which only its first
// and last word need work for.
static inline std::uint64_t wordBitsInPass(std::size_t w, std::size_t from, std::size_t to) {
  return w == from / 64 || w == (to - 1) / 64 ? wordBitsIn(w, from, to) : ~std::uint64_t{0};
}

// Clears the ends of the bytes [from, to) of the chunk, and of the word after, which a number at
// its last byte is marked in.
static inline void clearEnds(WalkState& state, std::size_t from, std::size_t to) {
  std::memset(state.ends + kLeadWords + from / 64, 0, (to / 64 - from / 64 + 2) * sizeof state.ends[0]);
}

// Sets the bits of `bits` in the mask from its bit `at` on.
static inline void addBits(std::uint64_t* mask, std::size_t at, std::uint64_t bits) {
  const std::size_t word = kLeadWords + at / 64;
  const std::size_t shift = at % 64;
  mask[word] |= bits << shift;
  mask[word + 1] |= (bits >> 1) >> (63 - shift);
}

// The lowest `count` bits of `bits`, all of them from 64 on, none at 0 or below.
static inline std::uint64_t lowBits(std::uint64_t bits, std::ptrdiff_t count) {
  if (count >= 64) return bits;
  return count <= 0 ? 0 : bits & ((std::uint64_t{1} << count) - 1);
}

}  // namespace schema::walk
