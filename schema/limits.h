#pragma once

// The limits the reader and the walk share: how long a row may be, and how far past the bytes it
// is given the walk may read.

#include <cstddef>

namespace schema {

// Rows are read through a line buffer of this many bytes: a row fits when its bytes, with the
// carriage return and the line feed that end it, fit the buffer.
inline constexpr std::size_t kLineBuffer = 65536;
// The most bytes a row may have before its line feed (or the end of the input), a carriage return
// included.
inline constexpr std::size_t kMaxRowBytes = kLineBuffer - 1;

// The walk reads text in blocks of 64 bytes from the start of each row, so it may read up to this
// many bytes past the end of what it is given; they must be readable, and what they hold does
// not matter.
inline constexpr std::size_t kReadPast = 64;

}  // namespace schema
