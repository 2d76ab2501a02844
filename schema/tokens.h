#pragma once

// Row tokens: how a row splits into number tokens and symbol runs, where each lies, and the values
// of the numbers.
//
// A number token is a maximal run of the bytes '0' to '9'; a symbol run is a maximal run of bytes
// that are neither digits nor '.'. The '.' byte is filler and belongs to no token. Every other byte
// (letters, blanks, control bytes, a carriage return inside a row, every byte from 0x80 to 0xFF)
// is a symbol byte. Columns count bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/kernels.h"
#include "schema/page_array.h"

namespace schema {

// One row of the schema: its raw bytes without the line terminator.
using Row = std::string_view;

// Where a token lies in its row: columns first to second, second exclusive.
using Span = std::pair<std::size_t, std::size_t>;

// A pattern of the form "[set]+" or "[^set]+", where set lists bytes and ranges "a-b": it matches
// every maximal run of bytes of its byte class.
struct BytePattern {
  std::array<bool, 256> member{};
  [[nodiscard]] constexpr bool matches(unsigned char byte) const { return member[byte]; }
};

// Turns a pattern text into its byte class. The two patterns of this program are prepared at
// compile time, where a malformed text is a compile error; at run time it throws.
constexpr BytePattern preparePattern(std::string_view text) {
  BytePattern pattern;
  if (text.size() < 4 || text.front() != '[' || text.substr(text.size() - 2) != "]+") {
    throw std::invalid_argument("a pattern is \"[set]+\" or \"[^set]+\"");
  }
  std::string_view set = text.substr(1, text.size() - 3);
  const bool negated = set.front() == '^';
  if (negated) set.remove_prefix(1);
  if (set.empty()) throw std::invalid_argument("empty byte set");
  for (std::size_t i = 0; i < set.size(); ++i) {
    auto first = static_cast<unsigned char>(set[i]);
    auto last = first;
    if (i + 2 < set.size() && set[i + 1] == '-') {
      last = static_cast<unsigned char>(set[i + 2]);
      i += 2;
    }
    if (last < first) throw std::invalid_argument("reversed range");
    for (unsigned b = first; b <= last; ++b) pattern.member[b] = true;
  }
  if (negated) {
    for (bool& m : pattern.member) m = !m;
  }
  return pattern;
}

// The number-token and symbol-run patterns.
inline constexpr BytePattern renum = preparePattern("[0-9]+");
inline constexpr BytePattern resym = preparePattern("[^0-9.]+");

// Every match of `pattern` in `row`, left to right: the leftmost match is taken and the search goes
// on at its end.
std::vector<Span> matchSpans(Row row, const BytePattern& pattern);

std::vector<Span> numberSpans(Row row);
std::vector<Span> symbolSpans(Row row);
std::vector<std::string_view> numberTexts(Row row);

// The significant digits of the number token that ends at column `end` of `row` ("0" for zero).
std::string_view longDigits(Row row, std::size_t end);

// `numbers`: for each row, the codes of its number tokens, left to right, all in one flat table
// (see NumberCode: values below 65535 are held as they are, larger ones are read from the row).
class Numbers {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return rowEnds_.size(); }
  [[nodiscard]] std::span<const NumberCode> operator[](std::size_t row) const noexcept {
    const std::size_t first = row == 0 ? 0 : rowEnds_[row - 1];
    return {codes_.data() + first, rowEnds_[row] - first};
  }
  // The table as the kernels take it: the codes of all rows one after another, with
  // kCodesReadPast readable slots after the last, and for each row the index one past its last
  // code.
  [[nodiscard]] const NumberCode* codes() const noexcept { return codes_.data(); }
  [[nodiscard]] const std::size_t* rowEnds() const noexcept { return rowEnds_.data(); }

 private:
  friend Numbers buildNumbers(std::span<const Row> lines, const Kernel& kernel);
  PageArray<NumberCode> codes_;
  PageArray<std::size_t> rowEnds_;  // rowEnds_[r]: one past the last code of row r
};

// Builds `numbers` for all rows.
Numbers buildNumbers(std::span<const Row> lines, const Kernel& kernel);
Numbers buildNumbers(std::span<const Row> lines);  // with bestKernel()

}  // namespace schema
