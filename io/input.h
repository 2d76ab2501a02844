#pragma once

// Opening the schema file and reading it into rows.

#include <cstddef>
#include <functional>
#include <string_view>

#include "io/causes.h"
#include "schema/page_array.h"
#include "schema/tokens.h"

namespace io {

// Rows are read through a line buffer of this many bytes: a row fits when its bytes, with the
// carriage return and the line feed that end it, fit the buffer.
constexpr std::size_t kLineBuffer = 65536;

// Reads go in pieces of this size so that splitting finds the fresh bytes still in the cache.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// The whole input in one buffer, and its rows as views into it, in file order.
struct Input {
  schema::PageArray<char> bytes;
  schema::PageArray<schema::Row> lines;
};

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

// Delivers the next bytes of the input into `into`, at most `most` of them: returns their count,
// 0 at the end of the input, or a negated error code (like -EIO) when reading failed.
using ReadSome = std::function<long(char* into, std::size_t most)>;

// Reads the input to its end and splits it into rows:
// - a row ends at each line feed, which is not part of it, nor is one carriage return before it;
// - bytes after the last line feed form a last row (without a final carriage return);
// - a row whose bytes, carriage return included, exceed kLineBuffer - 1 stops reading with
//   "read PATH: line N does not fit the 65536-byte line buffer", N counting rows from 1; it is
//   noticed as soon as that many bytes have arrived, so an endless row costs no more memory;
// - a read error stops reading with "read PATH: cause".
// `sizeHint` is the expected size of the input, or 0 when it is not known.
Failure readRows(const ReadSome& readSome, std::size_t sizeHint, std::string_view path, Input& input);

// The same from an open file, with read(2), retrying reads that a signal interrupts.
Failure readRows(int file, std::string_view path, Input& input);

}  // namespace io
