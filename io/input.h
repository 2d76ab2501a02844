#pragma once

// Opening the schema file, and handing it over piece by piece as it arrives: mapped a window at a
// time where it is a regular file, read through one buffer otherwise.

#include <cstddef>
#include <string_view>

#include "io/failure.h"
#include "io/reader.h"

namespace io {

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

// Hands the open `file` to `take`: a regular file through mappings of it a window at a time
// (takeMapped, io/mapped_file.h); anything else, and a regular file that cannot be mapped, with
// read(2) (readStream, io/read_path.h). A regular file that ends before the size it had when it
// was opened, and is now shorter, stops with "read PATH: file shrank while it was read".
Failure readFile(int file, std::string_view path, const Take& take);

}  // namespace io
