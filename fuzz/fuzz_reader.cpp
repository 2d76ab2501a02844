// libFuzzer target: the row reader on arbitrary bytes delivered in arbitrary pieces. The first
// bytes of the input choose the piece sizes, the size hint and whether the first row starts with
// a run of dots just short of, at or past the line-buffer limit; the rest is the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/input.h"
#include "reference.h"

namespace {

void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::vector<std::size_t> pieces = {1u + data[0] % 17u, 1u + data[1], 1u + data[2] * 97u};
  const std::uint8_t options = data[3];
  std::string file;
  if ((options & 1) != 0) file.assign(65530 + (options >> 4), '.');
  file.append(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t sizeHint = (options & 2) != 0 ? file.size() : (options & 4) != 0 ? file.size() / 2 : 0;

  std::size_t at = 0;
  std::size_t turn = 0;
  const io::ReadSome readSome = [&](char* into, std::size_t most) -> long {
    const std::size_t n = std::min({pieces[turn++ % pieces.size()], most, file.size() - at});
    std::copy_n(file.data() + at, n, into);
    at += n;
    return static_cast<long>(n);
  };
  io::Input input;
  const io::Failure failure = io::readRows(readSome, sizeHint, "./inputs/day03_input", input);
  const reference::Rows expected = reference::splitRows(file);
  if (expected.tooLongLine != 0) {
    expect(failure == "read ./inputs/day03_input: line " + std::to_string(expected.tooLongLine) +
                          " does not fit the 65536-byte line buffer");
    return 0;
  }
  expect(failure.empty());
  expect(input.lines.size() == expected.rows.size());
  for (std::size_t r = 0; r < expected.rows.size(); ++r) expect(input.lines[r] == expected.rows[r]);
  return 0;
}
