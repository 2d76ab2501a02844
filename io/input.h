#pragma once

// Opening the schema file and handing it over piece by piece as it arrives: mapped a window at a
// time, or read through one buffer of a fixed size; the bytes the walk is done with make room
// for the next.

#include <cstddef>
#include <functional>
#include <string_view>

#include "io/failure.h"
#include "schema/summation.h"

namespace io {

// Reads ask for this many bytes at a time: large enough that a gigabyte takes a thousand reads,
// small enough that the bytes are still in the cache when the walk gets to them.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Opens `path` read-only, retrying when a signal interrupts the open.
Failure openInput(std::string_view path, int& file);

// Closes the file it holds when it goes out of scope, whether the close succeeds or not.
class CloseOnExit {
 public:
  explicit CloseOnExit(int file) : file_(file) {}
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;
  ~CloseOnExit();

 private:
  int file_;
};

// What one read gave: `bytes` more of the input, none at its end, or the failure that stops it.
struct Piece {
  std::size_t bytes = 0;
  Failure failure;
};

// Delivers the next bytes of the input into `into`, at most `most` of them.
using ReadSome = std::function<Piece(char* into, std::size_t most)>;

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

// Takes the input into `summation`, as far as it has come: a row that does not fit the line
// buffer stops it with "read PATH: line N does not fit the 65536-byte line buffer".
Take takeInto(schema::Summation& summation, std::string_view path);

// Reads the input with `readSome` into a buffer of a fixed size, about kReadPiece, and hands it
// to `take` every 64 KiB or so and at its end; what `take` is done with is dropped from the
// buffer's front. A failed read stops the input once the bytes before it have been taken, so the
// first problem in file order is the one returned.
Failure readInput(const ReadSome& readSome, const Take& take);

// Whether `file` is now shorter than `size` bytes, or its size cannot be had. Safe in a signal
// handler.
bool fileShrank(int file, std::size_t size);

// Hands the open `file` to `take`: a regular file through mappings of it a window at a time
// (takeMapped, io/mapped_file.h); anything else, and a regular file that cannot be mapped, with
// read(2), interrupted reads retried, as readInput does. A regular file that ends before the
// size it had when it was opened, and is now shorter, stops with "read PATH: file shrank while it
// was read".
Failure readFile(int file, std::string_view path, const Take& take);

}  // namespace io
