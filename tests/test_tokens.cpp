#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "schema/kernels.h"
#include "schema/tokens.h"

namespace {

using schema::Span;
using Spans = std::vector<Span>;

TEST(Patterns, ClassifyEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(schema::renum.matches(byte), digit) << b;
    EXPECT_EQ(schema::resym.matches(byte), !digit && b != '.') << b;
  }
}

TEST(Patterns, MalformedTextsAreRefused) {
  for (const char* text : {"", "[]+", "[0-9]", "0-9+", "[^]+", "[9-0]+"}) {
    EXPECT_THROW(schema::preparePattern(text), std::invalid_argument) << text;
  }
  EXPECT_TRUE(schema::preparePattern("[a-c.]+").matches('.'));
}

struct RowCase {
  std::string row;
  Spans numbers;
  Spans symbols;
  const char* why;
};

TEST(RowTokens, SpansTable) {
  const std::vector<RowCase> cases = {
      {"..12..345.", {{2, 4}, {6, 9}}, {}, "two numbers, dots are filler"},
      {"#*7", {{2, 3}}, {{0, 2}}, "neighbouring symbol bytes form one run"},
      {"-1", {{1, 2}}, {{0, 1}}, "a minus sign is a symbol, not a sign"},
      {"a b", {}, {{0, 3}}, "letters and blanks are symbol bytes"},
      {"", {}, {}, "empty row"},
      {"....", {}, {}, "only filler"},
      {"0000", {{0, 4}}, {}, "zeros form one number"},
      {".\xC3\xA9.", {}, {{1, 3}}, "a two-byte character is one run two columns wide"},
      {std::string("1\r2\t3\0", 6), {{0, 1}, {2, 3}, {4, 5}}, {{1, 2}, {3, 4}, {5, 6}}, "control bytes are symbols"},
      {"12*34", {{0, 2}, {3, 5}}, {{2, 3}}, "tokens touch but never overlap"},
      {"\xFF\x80", {}, {{0, 2}}, "high bytes are symbols"},
  };
  for (const RowCase& c : cases) {
    EXPECT_EQ(schema::numberSpans(c.row), c.numbers) << c.why;
    EXPECT_EQ(schema::symbolSpans(c.row), c.symbols) << c.why;
  }
}

TEST(RowTokens, TextsAgreeWithSpans) {
  const std::string row = "7..0012#3*45";
  EXPECT_EQ(schema::numberTexts(row), (std::vector<std::string_view>{"7", "0012", "3", "45"}));
}

// The masks every kernel makes of a row, checked against the spans of the patterns.
void expectMasksMatchSpans(const schema::Kernel& kernel, const std::string& row) {
  const std::size_t words = schema::maskWords(row.size());
  std::vector<std::uint64_t> nums(words, ~0ULL);
  std::vector<std::uint64_t> symbols(words, ~0ULL);
  kernel.classify(row.data(), row.size(), nums.data(), symbols.data());
  std::vector<std::uint64_t> expectedNums(words, 0);
  std::vector<std::uint64_t> expectedSymbols(words, 0);
  for (const auto& [start, end] : schema::numberSpans(row)) {
    for (std::size_t c = start; c < end; ++c) expectedNums[c / 64] |= std::uint64_t{1} << (c % 64);
  }
  for (const auto& span : schema::symbolSpans(row))
    expectedSymbols[span.first / 64] |= std::uint64_t{1} << (span.first % 64);
  ASSERT_EQ(nums, expectedNums) << kernel.name << " digits of a row of " << row.size();
  ASSERT_EQ(symbols, expectedSymbols) << kernel.name << " symbol starts of a row of " << row.size();
}

class Classify : public EveryKernel {};

TEST_P(Classify, MasksMatchPatternSpansOnRandomRows) {
  std::mt19937_64 random(42);
  const std::string alphabet("0123456789....*#$ a\r\x80\xFF\0", 23);
  for (std::size_t length : {0, 1, 7, 8, 15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 1000}) {
    for (int trial = 0; trial < 40; ++trial) {
      std::string row(length, '.');
      // Runs of one kind of byte make long tokens and long symbol runs across word boundaries.
      for (std::size_t c = 0; c < length;) {
        const char byte = alphabet[random() % alphabet.size()];
        for (std::size_t run = 1 + random() % 70; run > 0 && c < length; --run) row[c++] = byte;
      }
      expectMasksMatchSpans(GetParam(), row);
    }
  }
}

TEST_P(Classify, LooksAtNoByteOutsideTheRow) {
  // Rows cut out of longer texts of symbols or of digits: a kernel that looked left of the row
  // would miss the run start at column 0, one that looked past its end would mark columns there.
  for (const char frameByte : {'#', '5'}) {
    for (std::size_t length = 0; length < 140; ++length) {
      std::string row(length + 1, '.');
      row[0] = '#';
      const std::string frame = std::string(100, frameByte) + row + std::string(100, frameByte);
      std::vector<std::uint64_t> nums(schema::maskWords(row.size()), 0);
      std::vector<std::uint64_t> symbols(nums.size(), 0);
      GetParam().classify(frame.data() + 100, row.size(), nums.data(), symbols.data());
      for (std::size_t w = 0; w < nums.size(); ++w) {
        EXPECT_EQ(nums[w], 0U) << length;
        EXPECT_EQ(symbols[w], w == 0 ? 1U : 0U) << length;
      }
    }
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Classify);

class BuildNumbers : public EveryKernel {};

struct CodeCase {
  std::string row;
  std::vector<schema::NumberCode> codes;
  const char* why;
};

TEST_P(BuildNumbers, CodesTable) {
  constexpr schema::NumberCode kLong = schema::kLongNumber;
  const std::vector<CodeCase> cases = {
      {"..12..345.", {12, 345}, "values left to right"},
      {"0000", {0}, "zeros are zero"},
      {"007", {7}, "leading zeros are ignored"},
      {"1", {1}, "a row shorter than eight bytes"},
      {"5.......", {5}, "a digit at column 0 of an eight-byte row"},
      {".......5", {5}, "a digit at the last column"},
      {"#65534#", {65534}, "the largest value held as it is"},
      {"65535", {kLong}, "the first value read from the row instead"},
      {"12345678", {kLong}, "eight digits filling the row"},
      {"00065534", {65534}, "eight digits, five significant"},
      {"000000065534", {65534}, "twelve digits, five significant"},
      {"000000000000000000000001", {1}, "twenty-four digits, one significant"},
      {"0000000000", {0}, "ten zeros"},
      {"9223372036854775807", {kLong}, "nineteen digits"},
      {"1.2*3#4-5", {1, 2, 3, 4, 5}, "one-digit numbers among symbols"},
      {"\xC3\xA9"
       "42\xFF",
       {42},
       "digits among high bytes"},
  };
  for (const CodeCase& c : cases) {
    const std::vector<schema::Row> lines = {c.row};
    const schema::Numbers numbers = schema::buildNumbers(lines, GetParam());
    ASSERT_EQ(numbers.size(), 1U);
    const std::vector<schema::NumberCode> got(numbers[0].begin(), numbers[0].end());
    EXPECT_EQ(got, c.codes) << c.why;
  }
}

TEST_P(BuildNumbers, EveryShortValueAtEveryPlace) {
  // Values of one to ten digits, with and without leading zeros, at the start, the middle and the
  // end of rows of many lengths, against the decimal text they were written from.
  std::mt19937_64 random(7);
  std::vector<std::string> rows;
  std::vector<schema::NumberCode> expected;
  for (int digits = 1; digits <= 10; ++digits) {
    for (int trial = 0; trial < 300; ++trial) {
      std::string text(static_cast<std::size_t>(digits), '0');
      for (char& c : text) c = static_cast<char>('0' + random() % 10);
      // Short rows and rows of over 67 bytes, which the vector kernels take by whole blocks.
      const std::size_t before = random() % (trial % 2 == 0 ? 12 : 140);
      const std::size_t after = random() % (trial % 2 == 0 ? 12 : 80);
      rows.push_back(std::string(before, '.') + text + std::string(after, '*'));
      const unsigned long value = std::stoul(text);
      expected.push_back(value < schema::kLongNumber ? static_cast<schema::NumberCode>(value) : schema::kLongNumber);
    }
  }
  const std::vector<schema::Row> lines(rows.begin(), rows.end());
  const schema::Numbers numbers = schema::buildNumbers(lines, GetParam());
  ASSERT_EQ(numbers.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(numbers[r].size(), 1U) << rows[r];
    EXPECT_EQ(numbers[r][0], expected[r]) << rows[r];
  }
}

TEST_P(BuildNumbers, OneListPerRowEvenWhenEmpty) {
  const std::vector<schema::Row> lines = {"", "1.2", "....",
                                          std::string_view("3\0"
                                                           "4",
                                                           3)};
  const schema::Numbers numbers = schema::buildNumbers(lines, GetParam());
  ASSERT_EQ(numbers.size(), 4U);
  EXPECT_EQ(numbers[0].size(), 0U);
  EXPECT_EQ(numbers[1].size(), 2U);
  EXPECT_EQ(numbers[2].size(), 0U);
  EXPECT_EQ(numbers[3].size(), 2U);
  EXPECT_EQ(numbers[3][1], 4U);
}

TEST_P(BuildNumbers, RowsThatAreViewsOfOneText) {
  // Rows as the reader hands them over: views of one text, parted by line terminators. Digits
  // between two views must not join their tokens, and wider gaps part them too.
  std::mt19937_64 random(11);
  const std::vector<std::string> gaps = {"\n", "\r\n", "7", "1\n", "\n2", "34", "...", "5.6"};
  const std::string_view alphabet = "0123456789....*#\r\n";
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // where each row lies in the text
  for (int r = 0; r < 3000; ++r) {
    const std::size_t length = random() % 5 == 0 ? random() % 4 : random() % 300;
    const std::size_t start = text.size();
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    spans.emplace_back(start, length);
    text += gaps[random() % 16 < 12 ? random() % 2 : random() % gaps.size()];
  }
  const std::string_view whole = text;
  std::vector<schema::Row> lines;
  lines.reserve(spans.size());
  for (const auto& [start, length] : spans) lines.push_back(whole.substr(start, length));
  const schema::Numbers numbers = schema::buildNumbers(lines, GetParam());
  ASSERT_EQ(numbers.size(), lines.size());
  for (std::size_t r = 0; r < lines.size(); ++r) {
    std::vector<schema::NumberCode> expected;
    for (const std::string_view digits : schema::numberTexts(lines[r])) {
      const std::string_view significant = schema::longDigits(digits, digits.size());
      const unsigned long value = significant.size() > 5 ? schema::kLongNumber : std::stoul(std::string(significant));
      expected.push_back(value < schema::kLongNumber ? static_cast<schema::NumberCode>(value) : schema::kLongNumber);
    }
    const std::vector<schema::NumberCode> got(numbers[r].begin(), numbers[r].end());
    ASSERT_EQ(got, expected) << "row " << r << ": " << lines[r];
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(BuildNumbers);

TEST(LongDigits, StripsLeadingZerosAndFindsTheStart) {
  EXPECT_EQ(schema::longDigits("..000123*", 8), "123");
  EXPECT_EQ(schema::longDigits("0000", 4), "0");
  EXPECT_EQ(schema::longDigits("98765432109876543210", 20), "98765432109876543210");
}

}  // namespace
