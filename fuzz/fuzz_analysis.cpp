// libFuzzer target: the summation on arbitrary bytes, handed over in arbitrary pieces. Every
// kernel the CPU supports must give the reference model's total, or refuse the same row.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "in_memory.h"
#include "reference.h"
#include "schema/kernels.h"

namespace {

void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece size; the rest is the file.
  const std::size_t piece = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const reference::Rows split = reference::splitRows(bytes);
  const in_memory::Outcome expected = split.tooLongLine != 0 ? in_memory::Outcome{"", split.tooLongLine}
                                                             : in_memory::Outcome{reference::totalOf(split.rows), 0};
  for (const schema::Kernel& kernel : schema::supportedKernels()) {
    expect(in_memory::sum(bytes, kernel) == expected);
    expect(in_memory::sum(bytes, kernel, piece) == expected);
  }
  return 0;
}
