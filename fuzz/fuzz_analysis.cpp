// libFuzzer target: rows, tokens and summation on arbitrary bytes. Every kernel the CPU supports
// must give the scalar kernel's masks and number codes, and the reference model's total.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reference.h"
#include "schema/kernels.h"
#include "schema/summation.h"
#include "schema/tokens.h"

namespace {

void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const reference::Rows split = reference::splitRows(std::string_view(reinterpret_cast<const char*>(data), size));
  if (split.tooLongLine != 0) return 0;
  const std::vector<schema::Row> lines(split.rows.begin(), split.rows.end());
  const std::string expected = reference::totalOf(split.rows);

  const schema::Kernel& scalar = schema::supportedKernels().front();
  for (const schema::Kernel& kernel : schema::supportedKernels()) {
    for (const schema::Row row : lines) {
      const std::size_t words = schema::maskWords(row.size());
      std::vector<std::uint64_t> nums(words), symbols(words), scalarNums(words), scalarSymbols(words);
      kernel.classify(row.data(), row.size(), nums.data(), symbols.data());
      scalar.classify(row.data(), row.size(), scalarNums.data(), scalarSymbols.data());
      expect(nums == scalarNums && symbols == scalarSymbols);
    }
    const schema::Numbers numbers = schema::buildNumbers(lines, kernel);
    const schema::Numbers scalarNumbers = schema::buildNumbers(lines, scalar);
    expect(numbers.size() == lines.size());
    for (std::size_t r = 0; r < lines.size(); ++r) {
      expect(numbers[r].size() == schema::numberSpans(lines[r]).size());
      expect(std::equal(numbers[r].begin(), numbers[r].end(), scalarNumbers[r].begin(), scalarNumbers[r].end()));
    }
    expect(schema::sumAdjacent(lines, numbers, kernel).decimal() == expected);
  }
  return 0;
}
