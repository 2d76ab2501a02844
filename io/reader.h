#pragma once

// What the reader and its taker agree on, whichever way the input is read: the taker is handed the
// input as it arrives and says how much of it it is done with.

#include <cstddef>
#include <functional>

#include "io/failure.h"

namespace io {

// What a taker did with the input it was given: the bytes at the front it is done with, or the
// failure that stops the input there.
struct Taken {
  std::size_t done = 0;
  Failure failure;
};

// Takes the input as it arrives: text[0, available) is the input from where the bytes it was done
// with last time left it, with schema::kReadPast readable bytes after it, and `atEnd` says that
// no more will come. `text` may move between calls.
using Take = std::function<Taken(const char* text, std::size_t available, bool atEnd)>;

// The size of `file` now, or 0 where it cannot be had.
std::size_t sizeNow(int file);

// Whether `file` is now shorter than `size` bytes, or its size cannot be had.
inline bool fileShrank(int file, std::size_t size) { return sizeNow(file) < size; }

}  // namespace io
