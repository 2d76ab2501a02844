#pragma once

// Reading the input with read(2) through one buffer of a fixed size: the bytes the taker is done
// with make room for the next.

#include <cstddef>
#include <functional>
#include <string_view>

#include "io/failure.h"
#include "io/reader.h"

namespace io {

// Reads ask for this many bytes at a time: large enough that a gigabyte takes a thousand reads,
// small enough that the bytes are still in the cache when the walk gets to them.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// What one read gave: `bytes` more of the input, none at its end, or the failure that stops it.
struct Piece {
  std::size_t bytes = 0;
  Failure failure;
};

// Delivers the next bytes of the input into `into`, at most `most` of them.
using ReadSome = std::function<Piece(char* into, std::size_t most)>;

// Reads the input with `readSome` into a buffer of a fixed size, about kReadPiece, and hands it
// to `take` every 64 KiB or so and at its end; what `take` is done with is dropped from the
// buffer's front. A failed read stops the input once the bytes before it have been taken, so the
// first problem in file order is the one returned.
Failure readInput(const ReadSome& readSome, const Take& take);

// Reads the open `file` to its end with read(2), retrying interrupted reads, as readInput does.
// Where `sizeAtOpen` is not 0 and the file ends before it and is now shorter, stops with "read
// PATH: file shrank while it was read".
Failure readStream(int file, std::size_t sizeAtOpen, std::string_view path, const Take& take);

}  // namespace io
