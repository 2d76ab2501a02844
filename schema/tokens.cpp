#include "schema/tokens.h"

#include <cstdint>
#include <vector>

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

namespace {

// Rows and bytes the kernel is given at once: enough that the work per call is small beside the
// work on the bytes, few enough that the columns of the row ends stay a small array.
constexpr std::size_t kStretchRows = 4096;
constexpr std::size_t kStretchBytes = std::size_t{1} << 20;

// Whether row `next` follows row `row` in the same text, parted by a line terminator ("\n" or
// "\r\n", or any one or two bytes that are not digits), so that both can go to the kernel as one.
bool follows(Row row, Row next) {
  const auto end = reinterpret_cast<std::uintptr_t>(row.data()) + row.size();
  const auto start = reinterpret_cast<std::uintptr_t>(next.data());
  if (start <= end || start - end > 2) return false;
  const char* gap = row.data() + row.size();
  for (std::size_t i = 0; i < start - end; ++i) {
    if (renum.matches(static_cast<unsigned char>(gap[i]))) return false;
  }
  return true;
}

}  // namespace

Numbers buildNumbers(std::span<const Row> lines, const Kernel& kernel) {
  Numbers numbers;
  numbers.rowEnds_.resize(lines.size());
  // A row of n bytes holds at most n / 2 + 1 number tokens; a stretch of rows may need one slot
  // more a row (the line terminators count in its length) and the kernel's spare slots. Reserving
  // for that at once keeps the table in one mapping that never moves; pages past the codes
  // written are never touched.
  std::size_t mostCodes = codeSlots(0);
  for (const Row row : lines) mostCodes += row.size() / 2 + 2;
  numbers.codes_.reserve(mostCodes);
  std::vector<std::size_t> cutAt(kStretchRows);
  std::vector<std::size_t> counts(kStretchRows);
  for (std::size_t r = 0; r < lines.size();) {
    // Rows r to next - 1 lie one after another: the kernel takes them as one text.
    const char* const text = lines[r].data();
    std::size_t length = lines[r].size();
    cutAt[0] = length;
    std::size_t next = r + 1;
    while (next < lines.size() && next - r < kStretchRows && length < kStretchBytes &&
           follows(lines[next - 1], lines[next])) {
      length = static_cast<std::size_t>(lines[next].data() - text) + lines[next].size();
      cutAt[next - r] = length;
      ++next;
    }
    const std::size_t first = numbers.codes_.size();
    numbers.codes_.resize(first + codeSlots(length));
    const std::size_t count =
        kernel.textCodes(text, length, cutAt.data(), next - r, counts.data(), numbers.codes_.data() + first);
    numbers.codes_.resize(first + count);
    for (std::size_t i = r; i < next; ++i) numbers.rowEnds_[i] = first + counts[i - r];
    r = next;
  }
  return numbers;
}

}  // namespace schema
