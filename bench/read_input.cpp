// read-input FILE: reads FILE as engine-schema reads its input, through the same buffer, and does
// nothing else with it: the least time any program that reads its input this way can take.

#include <cstdio>

#include "io/input.h"
#include "io/output.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: read-input FILE\n", stderr);
    return 2;
  }
  int file = -1;
  if (const io::Failure failed = io::openInput(argv[1], file); failed.failed()) return io::panic(failed);
  const io::CloseOnExit closeFile(file);
  const io::Failure failed = io::readFile(file, argv[1], [](const char*, std::size_t available, bool) {
    return io::Taken{available, {}};
  });
  return failed.failed() ? io::panic(failed) : 0;
}
