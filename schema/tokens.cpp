#include "schema/tokens.h"

namespace schema {

std::vector<Span> matchSpans(Row row, const BytePattern& pattern) {
  std::vector<Span> spans;
  std::size_t column = 0;
  while (column < row.size()) {
    if (!pattern.matches(static_cast<unsigned char>(row[column]))) {
      ++column;
      continue;
    }
    const std::size_t start = column;
    while (column < row.size() && pattern.matches(static_cast<unsigned char>(row[column]))) ++column;
    spans.emplace_back(start, column);
  }
  return spans;
}

std::vector<Span> numberSpans(Row row) { return matchSpans(row, renum); }

std::vector<Span> symbolSpans(Row row) { return matchSpans(row, resym); }

std::vector<std::string_view> numberTexts(Row row) {
  std::vector<std::string_view> texts;
  for (const auto& [start, end] : numberSpans(row)) texts.push_back(row.substr(start, end - start));
  return texts;
}

std::string_view longDigits(Row row, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && renum.matches(static_cast<unsigned char>(row[start - 1]))) --start;
  while (start + 1 < end && row[start] == '0') ++start;
  return row.substr(start, end - start);
}

Numbers buildNumbers(std::span<const Row> lines) { return buildNumbers(lines, bestKernel()); }

Numbers buildNumbers(std::span<const Row> lines, const Kernel& kernel) {
  Numbers numbers;
  numbers.rowEnds_.reserve(lines.size());
  // A row of n bytes holds at most n / 2 + 1 number tokens. Reserving for that at once keeps the
  // table in one mapping that never moves; pages past the codes written are never touched.
  std::size_t mostCodes = 0;
  for (const Row row : lines) mostCodes += row.size() / 2 + 1;
  numbers.codes_.reserve(mostCodes);
  std::vector<std::uint64_t> nums;
  std::vector<std::uint64_t> symbols;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint16_t> values;
  for (const Row row : lines) {
    if (nums.size() < maskWords(row.size()) + 1) {
      nums.resize(maskWords(row.size()) + 1);
      symbols.resize(nums.size());
      starts.resize(spanSlots(row.size()));
      values.resize(maskWords(row.size()) * 64);
    }
    const std::size_t first = numbers.codes_.size();
    numbers.codes_.resize(first + row.size() / 2 + 1);
    const std::size_t count =
        kernel.rowCodes(row.data(), row.size(), {nums.data(), symbols.data(), starts.data(), values.data()},
                        numbers.codes_.data() + first);
    numbers.codes_.resize(first + count);
    numbers.rowEnds_.push_back(first + count);
  }
  return numbers;
}

}  // namespace schema
