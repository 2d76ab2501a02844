// libFuzzer target: rows, tokens and summation on arbitrary bytes. Every kernel the CPU supports
// must give the scalar kernel's masks and number codes, and the reference model's total.

#include <algorithm>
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

// The rows of `text` as views of it, as the reader makes them: split at each line feed, a last row
// without one kept, and one carriage return at the end of a row left out.
std::vector<schema::Row> viewsOf(std::string_view text) {
  std::vector<schema::Row> rows;
  while (!text.empty()) {
    const std::size_t lineFeed = text.find('\n');
    std::string_view row = text.substr(0, lineFeed);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    rows.push_back(row);
    if (lineFeed == std::string_view::npos) break;
    text.remove_prefix(lineFeed + 1);
  }
  return rows;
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
    // The same rows as views of the input itself, as the reader hands them over: the kernels
    // then take runs of rows at once.
    const std::vector<schema::Row> views = viewsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    expect(std::equal(views.begin(), views.end(), lines.begin(), lines.end()));
    const schema::Numbers viewNumbers = schema::buildNumbers(views, kernel);
    for (std::size_t r = 0; r < lines.size(); ++r) {
      expect(
          std::equal(viewNumbers[r].begin(), viewNumbers[r].end(), scalarNumbers[r].begin(), scalarNumbers[r].end()));
    }
    expect(schema::sumAdjacent(views, viewNumbers, kernel).decimal() == expected);
  }
  return 0;
}
