#pragma once

// Walking a regular file through a mapping of it, a window at a time.

#include <cstddef>
#include <string_view>

#include "io/failure.h"
#include "io/reader.h"

namespace io {

// The file bytes a window maps, and how many of them are paged in at a time before they are
// handed over, so that a page that cannot be read in is found just ahead of the walk.
constexpr std::size_t kWindowBytes = std::size_t{8} << 20;
constexpr std::size_t kPageInBytes = std::size_t{2} << 20;

// Hands the regular file `file` of `size` bytes to `take` through read-only mappings of it, each
// on a 2 MiB boundary and beginning at the first byte the taker still needs, paged in piece by
// piece, with readable zero bytes after the file's last page. Sets `mapped` to false, having
// read nothing, where the file cannot be mapped. A page that cannot be read in stops with "read
// PATH: file shrank while it was read" where the file is now shorter than `size`, and with "read
// PATH: input/output error" where it is not, once the bytes before it have been taken; so does a
// page that is lost while the taker reads it. A window after the first that cannot be mapped
// stops with the mapping's error. While the file is mapped, SIGBUS has an action of its own; the
// one it had before is restored when this returns.
Failure takeMapped(int file, std::size_t size, std::string_view path, const Take& take, bool& mapped);

}  // namespace io
