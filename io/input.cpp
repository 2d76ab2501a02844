#include "io/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/mapped_file.h"
#include "io/read_path.h"

namespace io {

Failure openInput(std::string_view path, int& file) {
  const std::string name(path);
  do {
    file = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file < 0 && errno == EINTR);
  return file < 0 ? Failure::system(Failure::Operation::Open, path, errno) : Failure{};
}

CloseOnExit::~CloseOnExit() { ::close(file_); }

Failure readFile(int file, std::string_view path, const Take& take) {
  // A regular file's size when it was opened, so that a file cut short while it is read is not
  // summed as if it were whole. Files whose size says nothing of their bytes (those of /proc have
  // size 0, those of /sys a page) are read to their end like any other.
  struct stat status {};
  const bool regular = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  const auto sizeAtOpen = regular && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  if (sizeAtOpen > 0) {
    bool mapped = false;
    Failure failure = takeMapped(file, sizeAtOpen, path, take, mapped);
    if (mapped) return failure;
  }
  return readStream(file, sizeAtOpen, path, take);
}

}  // namespace io
