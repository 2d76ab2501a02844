// hold-input FILE: reads FILE into one fresh buffer, as engine-schema holds its input (the same
// kind of buffer, prefaulted, filled with reads of the same size), and does nothing else with it.
// It is the least time any program that keeps the whole input in memory can take: unlike `wc -l`
// and `cat`, which read through one small buffer, it pays for zeroing a fresh page for every page
// of the input.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "io/input.h"
#include "schema/page_array.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hold-input FILE\n", stderr);
    return 2;
  }
  const int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (file < 0 || ::fstat(file, &status) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  schema::PageArray<char> bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
  bytes.prefault();
  for (;;) {
    if (bytes.size() == bytes.capacity()) bytes.reserve(bytes.size() + 1);
    const std::size_t at = bytes.size();
    const std::size_t most = std::min(bytes.capacity() - at, io::kReadPiece);
    bytes.resize(at + most);
    const ssize_t got = ::read(file, bytes.data() + at, most);
    if (got < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    bytes.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  ::close(file);
  return 0;
}
