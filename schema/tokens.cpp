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
// work on the bytes, few enough that the columns of the row ends stay a small array and that the
// text is still in the cache when its line terminators are checked.
constexpr std::size_t kStretchRows = 4096;
constexpr std::size_t kStretchBytes = std::size_t{1} << 18;

// Whether row `next` starts one or two bytes after row `row` ends: the room of a line terminator
// ("\n" or "\r\n") in the same text. Only the addresses are compared; the bytes between are
// read after the kernel has been through them (see partedByNonDigits).
bool follows(Row row, Row next) {
  const auto end = reinterpret_cast<std::uintptr_t>(row.data()) + row.size();
  const auto start = reinterpret_cast<std::uintptr_t>(next.data());
  return start > end && start - end <= 2;
}

// Whether no digit lies between any two of the rows, which follow each other: then no token of
// their text spans two rows.
bool partedByNonDigits(std::span<const Row> rows) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    for (const char* byte = rows[i].data() + rows[i].size(); byte != rows[i + 1].data(); ++byte) {
      if (renum.matches(static_cast<unsigned char>(*byte))) return false;
    }
  }
  return true;
}

}  // namespace

Numbers buildNumbers(std::span<const Row> lines, const Kernel& kernel) {
  Numbers numbers;
  numbers.rowEnds_.resize(lines.size());
  // The table grows as each stretch makes room for its kernel's codes (codeSlots); growing moves
  // page-table entries, not codes, so it costs no pass over the rows ahead of the work.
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
    const std::span<const Row> stretch = lines.subspan(r, next - r);
    const std::size_t first = numbers.codes_.size();
    numbers.codes_.resize(first + codeSlots(length));
    std::size_t count =
        kernel.textCodes(text, length, cutAt.data(), stretch.size(), counts.data(), numbers.codes_.data() + first);
    if (partedByNonDigits(stretch)) {
      for (std::size_t i = 0; i < stretch.size(); ++i) numbers.rowEnds_[r + i] = first + counts[i];
    } else {
      // Digits between the rows: the kernel may have joined tokens across them. One row at a time.
      std::size_t room = codeSlots(0);
      for (const Row row : stretch) room += row.size() / 2 + 1;
      numbers.codes_.resize(first + room);
      count = 0;
      for (std::size_t i = 0; i < stretch.size(); ++i) {
        const std::size_t size = stretch[i].size();
        count +=
            kernel.textCodes(stretch[i].data(), size, &size, 1, counts.data(), numbers.codes_.data() + first + count);
        numbers.rowEnds_[r + i] = first + count;
      }
    }
    numbers.codes_.resize(first + count);
    r = next;
  }
  // Readable slots past the last code, which the summation may read and ignore.
  numbers.codes_.resize(numbers.codes_.size() + kCodesReadPast);
  return numbers;
}

}  // namespace schema
