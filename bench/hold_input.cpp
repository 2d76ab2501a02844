// hold-input FILE: holds FILE as engine-schema holds its input (mapped and paged in piece by piece
// when it is a regular file, read otherwise) and does nothing else with it: the least time any
// program that keeps the whole input in memory this way can take.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "io/input.h"
#include "io/output.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hold-input FILE\n", stderr);
    return 2;
  }
  int file = -1;
  if (const io::Failure failed = io::openInput(argv[1], file); !failed.empty()) return io::panic(failed);
  const io::CloseOnExit closeFile(file);
  io::HeldInput held;
  const io::Failure failed =
      io::holdInput(file, argv[1], held, [](const char*, std::size_t, bool) { return io::Failure{}; });
  return failed.empty() ? 0 : io::panic(failed);
}
