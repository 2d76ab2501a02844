#include "schema/tokens.h"

#include <bit>
#include <cstring>

#include "schema/classify.h"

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

namespace {

// Nine decimal digits always fit the code; ten may not.
constexpr std::size_t kShortDigits = 9;

// The value of eight digit values (0 to 9), one a byte, the most significant in the lowest byte.
// Three multiply-and-add steps combine them in pairs, fours and the whole eight at once.
inline NumberCode eightDigits(std::uint64_t digits) {
  digits = (digits * 10) + (digits >> 8);
  digits = (((digits & 0x000000FF000000FFU) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & 0x000000FF000000FFU) * (1 + (10000ULL << 32)))) >>
           32;
  return static_cast<NumberCode>(digits);
}

NumberCode slowCode(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > kShortDigits) return kLongNumber;
  NumberCode value = 0;
  for (const char digit : digits) value = value * 10 + static_cast<NumberCode>(digit - '0');
  return value;
}

// The code of the number token row[start, end).
inline NumberCode numberCode(Row row, std::size_t start, std::size_t end) {
  const std::size_t length = end - start;
  if (length > 8 || row.size() < 8) return slowCode(row.substr(start, length));
  // Load the eight bytes that end with the token (or the row's first eight, for a token that ends
  // before column 8), move the token's last digit to the top byte and clear the bytes before it:
  // what is left is the token with leading zeros, without a branch on its length.
  const std::size_t from = end >= 8 ? end - 8 : 0;
  std::uint64_t word = 0;
  std::memcpy(&word, row.data() + from, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);  // GCC/Clang
  word ^= 0x3030303030303030U;  // '0'..'9' to 0..9 in every byte, with no borrow between bytes
  word <<= 8 * (8 - (end - from));
  word &= ~std::uint64_t{0} << (8 * (8 - length));
  return eightDigits(word);
}

// Appends base + the position of each set bit of `mask`, lowest first, at out[count...]. Writes
// four positions unconditionally, so `out` needs three spare slots past the last position.
inline void appendBits(std::uint64_t mask, std::uint32_t base, std::uint32_t* out, std::size_t& count) {
  const auto bits = static_cast<std::size_t>(std::popcount(mask));
  std::uint32_t* at = out + count;
  for (int i = 0; i < 4; ++i) {
    at[i] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
    mask &= mask - 1;
  }
  for (std::size_t i = 4; i < bits; ++i) {
    at[i] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
    mask &= mask - 1;
  }
  count += bits;
}

}  // namespace

Numbers buildNumbers(std::span<const Row> lines) { return buildNumbers(lines, bestKernel()); }

Numbers buildNumbers(std::span<const Row> lines, const Kernel& kernel) {
  Numbers numbers;
  numbers.rowEnds_.reserve(lines.size());
  std::vector<std::uint64_t> nums;
  std::vector<std::uint64_t> symbols;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ends;
  for (const Row row : lines) {
    const std::size_t words = maskWords(row.size());
    if (nums.size() < words) {
      nums.resize(words);
      symbols.resize(words);
    }
    // A word holds at most 32 starts; one more word for an end at the row's end, and spare slots
    // for appendBits.
    if (starts.size() < (words + 1) * 32 + 4) {
      starts.resize((words + 1) * 32 + 4);
      ends.resize(starts.size());
    }
    kernel.classify(row.data(), row.size(), nums.data(), symbols.data());

    // Each number span is a run of set bits: it starts where a bit is set and the one to its
    // left is not, and ends at the first clear bit after it.
    std::size_t count = 0;
    std::size_t endCount = 0;
    std::uint64_t previous = 0;
    for (std::size_t w = 0; w <= words; ++w) {
      const std::uint64_t digits = w < words ? nums[w] : 0;
      const std::uint64_t left = (digits << 1) | (previous >> 63);
      const auto base = static_cast<std::uint32_t>(w * 64);
      appendBits(digits & ~left, base, starts.data(), count);
      appendBits(~digits & left, base, ends.data(), endCount);
      previous = digits;
    }

    const std::size_t first = numbers.codes_.size();
    numbers.codes_.resize(first + count);
    NumberCode* codes = numbers.codes_.data() + first;
    for (std::size_t k = 0; k < count; ++k) codes[k] = numberCode(row, starts[k], ends[k]);
    numbers.rowEnds_.push_back(first + count);
  }
  return numbers;
}

}  // namespace schema
