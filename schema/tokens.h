#pragma once

// The byte classes of a row: how it splits into numbers and symbol runs.
//
// A number is a maximal run of the digits '0' to '9'; a symbol run is a maximal run of symbol
// bytes, the bytes that are neither digits nor '.'. The '.' byte is filler and belongs to
// neither. Letters, blanks, control bytes, a carriage return inside a row and every byte from 0x80
// to 0xFF are symbol bytes. Columns count bytes from the start of the row. A number's value is
// the natural number its digits denote, leading zeros ignored, whatever their count.

#include <bit>
#include <cstdint>
#include <cstring>

namespace schema {

constexpr bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

constexpr bool isSymbolByte(unsigned char byte) { return !isDigit(byte) && byte != '.'; }

// The eight bytes at p as one word, the first in its lowest byte, each byte & 0x0F: where they
// are digits, their values 0 to 9 in the order eightDigitValue takes them. Static, like it.
static inline std::uint64_t eightDigitBytes(const char* p) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, p, 8);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);  // GCC and Clang
  return bytes & 0x0F0F0F0F0F0F0F0FULL;
}

// The value of eight digits held one per byte as 0 to 9, the most significant in the lowest byte
// (the order of a little-endian load of their text): pairs, fours and eights are combined with one
// multiplication each, no step carrying between the bytes it combines. Static, so that each
// kernel file keeps a copy built for its own instruction set.
static constexpr std::uint64_t eightDigitValue(std::uint64_t bytes) {
  bytes = bytes * 10 + (bytes >> 8);  // bytes 0, 2, 4, 6: the pairs of digits, 0 to 99
  constexpr std::uint64_t kPairs = 0x000000FF000000FFULL;
  return (((bytes & kPairs) * (100 + (std::uint64_t{1000000} << 32))) +
          (((bytes >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

}  // namespace schema
