#pragma once

// The part the vectorised kernels share: they differ only in how they turn 64 bytes into a digit
// mask and a symbol mask; the walk over the row, the tail and the run starts are the same.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "schema/classify.h"
#include "schema/tokens.h"

namespace schema::detail {

// The vector kernels test bytes with fixed comparisons instead of the pattern tables; this holds
// them to the same classes.
constexpr bool patternsAreDigitsAndSymbols() {
  for (int b = 0; b < 256; ++b) {
    const bool digit = b >= '0' && b <= '9';
    if (renum.matches(static_cast<unsigned char>(b)) != digit) return false;
    if (resym.matches(static_cast<unsigned char>(b)) != (!digit && b != '.')) return false;
  }
  return true;
}
static_assert(patternsAreDigitsAndSymbols(), "the vector kernels hard-code these byte classes");

// Block(const char* p, uint64_t& digits, uint64_t& symbolBytes) classifies the 64 bytes at p.
template <class Block>
inline void classifyRows(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols,
                         Block block) {
  std::uint64_t carry = 0;  // bit 0: the byte left of this block is a symbol byte
  std::size_t w = 0;
  auto finish = [&](std::uint64_t digits, std::uint64_t symbolBytes) {
    nums[w] = digits;
    symbols[w] = symbolBytes & ~((symbolBytes << 1) | carry);
    carry = symbolBytes >> 63;
    ++w;
  };
  std::uint64_t digits = 0;
  std::uint64_t symbolBytes = 0;
  while ((w + 1) * 64 <= length) {
    block(row + w * 64, digits, symbolBytes);
    finish(digits, symbolBytes);
  }
  if (const std::size_t rest = length - w * 64; rest > 0) {
    // The tail goes through a zeroed copy so that no byte past the row is read.
    alignas(64) char tail[64] = {};
    std::memcpy(tail, row + w * 64, rest);
    block(tail, digits, symbolBytes);
    const std::uint64_t inRow = (std::uint64_t{1} << rest) - 1;
    finish(digits & inRow, symbolBytes & inRow);
  }
}

}  // namespace schema::detail
