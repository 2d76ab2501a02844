#pragma once

// The byte classes of a row: how it splits into numbers and symbol runs.
//
// A number is a maximal run of the digits '0' to '9'; a symbol run is a maximal run of symbol
// bytes, the bytes that are neither digits nor '.'. The '.' byte is filler and belongs to
// neither. Letters, blanks, control bytes, a carriage return inside a row and every byte from 0x80
// to 0xFF are symbol bytes. Columns count bytes from the start of the row. A number's value is
// the natural number its digits denote, leading zeros ignored, whatever their count.

namespace schema {

constexpr bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

constexpr bool isSymbolByte(unsigned char byte) { return !isDigit(byte) && byte != '.'; }

}  // namespace schema
