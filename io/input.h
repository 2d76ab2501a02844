#pragma once

// Opening the schema file and holding it in memory, handed over piece by piece as it arrives.

#include <cstddef>
#include <functional>
#include <string_view>

#include "io/causes.h"
#include "io/page_array.h"
#include "schema/summation.h"

namespace io {

// Reads go in pieces of this size, so that the walk finds the fresh bytes still in the cache.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// A mapped file is paged in this many bytes at a time, each piece just before it is walked: a
// failed page-in is then reported in file order, and an early error costs little of the file.
constexpr std::size_t kPageInPiece = std::size_t{4} << 20;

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

// Takes the input as it arrives: text[0, available) is the input from its first byte, with
// schema::kReadPast readable bytes after it, and `atEnd` says that no more will come. `text` may
// move between calls. Returns a failure to stop the input there.
using Take = std::function<Failure(const char* text, std::size_t available, bool atEnd)>;

// Takes the input into `summation`, as far as it has come: a row that does not fit the line
// buffer stops it with "read PATH: line N does not fit the 65536-byte line buffer".
Take takeInto(schema::Summation& summation, std::string_view path);

// The whole input, held until the run ends: a read-only mapping of a regular file, or the bytes
// read from anything else into a buffer of its own.
class HeldInput {
 public:
  HeldInput() = default;
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;
  ~HeldInput();

  PageArray<char> bytes;  // the read path's buffer

 private:
  friend Failure holdInput(int file, std::string_view path, HeldInput& held, const Take& take);
  friend bool mapInput(int file, std::size_t size, std::string_view path, HeldInput& held);
  void* mapping_ = nullptr;
  std::size_t mappedBytes_ = 0;
};

// Delivers the next bytes of the input into `into`, at most `most` of them: returns their count,
// 0 at the end of the input, or a negated error code (like -EIO) when reading failed.
using ReadSome = std::function<long(char* into, std::size_t most)>;

// The read path: reads the input into `bytes` and hands it to `take` every 64 KiB or so and at
// its end; a failed read stops with "read PATH: cause", once the bytes before it have been
// taken. `sizeHint` is the expected size of the input, or 0.
Failure readInput(const ReadSome& readSome, std::size_t sizeHint, std::string_view path, PageArray<char>& bytes,
                  const Take& take);

// Maps the regular file `file` of `size` bytes into `held`, read-only, with readable zero pages
// after it, and guards the mapping against SIGBUS (see holdInput). Returns false, holding
// nothing, where it cannot be mapped.
bool mapInput(int file, std::size_t size, std::string_view path, HeldInput& held);

// Holds the open `file` and hands it to `take`. A regular file is mapped read-only and paged in
// piece by piece; pipes, devices, empty files and files that cannot be mapped are read with
// read(2), interrupted reads retried. A regular file found shorter than what was held, whether
// it shrank under the mapping or while it was read, stops with "read PATH: file shrank while it
// was read"; a page of the mapping that cannot be read in stops with "read PATH: input/output
// error". Either may come as SIGBUS while the mapping is read: the handler that holdInput
// installs for the mapping's range then writes the message as panic() does and ends the process
// with status 2.
Failure holdInput(int file, std::string_view path, HeldInput& held, const Take& take);

}  // namespace io
