/*
 * Asks fstat afresh each call, so later truncation shows.
 */
#include "io/reader.h"

#include <sys/stat.h>

namespace io {

std::size_t sizeNow(int file) {
  struct stat now {};
  // The 0 on failure makes fileShrank true for any nonzero size.
  return ::fstat(file, &now) == 0 ? static_cast<std::size_t>(now.st_size) : 0;
}

}  // namespace io
