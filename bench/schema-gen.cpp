// schema-gen KIND SIZE [WIDTH [SEED]]: writes a seeded engine schema of about SIZE bytes
// (whole rows; K, M and G suffixes are powers of 1024) to standard output.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "generator.h"

namespace {

bool parseSize(const char* text, std::uint64_t& size) {
  char* end = nullptr;
  size = std::strtoull(text, &end, 10);
  if (end == text) return false;
  switch (*end) {
    case 'K':
      size <<= 10;
      ++end;
      break;
    case 'M':
      size <<= 20;
      ++end;
      break;
    case 'G':
      size <<= 30;
      ++end;
      break;
    default: break;
  }
  return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  bench::Kind kind{};
  std::uint64_t size = 0;
  if (argc < 3 || argc > 5 || !bench::parseKind(argv[1], kind) || !parseSize(argv[2], size)) {
    std::fputs(
        "usage: schema-gen typical|dense|wild|large|counted|twins|gaps|turns|ragged|returns|steps SIZE [WIDTH "
        "[SEED]]\n",
        stderr);
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 140);
  const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  // Generated and written in pieces, so that a gigabyte needs no gigabyte of memory.
  std::string piece;
  std::uint64_t written = 0;
  std::uint64_t pieceSeed = seed;
  while (written < size) {
    piece.clear();
    bench::generate(kind, std::min<std::uint64_t>(size - written, std::uint64_t{1} << 22), width, pieceSeed++, piece);
    for (std::size_t at = 0; at < piece.size();) {
      const ssize_t n = ::write(STDOUT_FILENO, piece.data() + at, piece.size() - at);
      if (n <= 0) {
        std::perror("schema-gen: write");
        return 1;
      }
      at += static_cast<std::size_t>(n);
    }
    written += piece.size();
  }
  return 0;
}
