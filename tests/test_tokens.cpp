#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "in_memory.h"
#include "reference.h"
#include "schema/tokens.h"

namespace {

TEST(ByteClasses, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(schema::isDigit(byte), digit) << b;
    EXPECT_EQ(schema::isSymbolByte(byte), !digit && b != '.') << b;
  }
}

class Classify : public EveryKernel {};

TEST_P(Classify, FixedComparisonsMatchTheByteClassesForEveryByte) {
  // Four blocks hold every byte once, each byte at a different place in its block.
  for (int block = 0; block < 4; ++block) {
    char bytes[64];
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<char>(block * 64 + (i * 37) % 64);
    std::uint64_t digits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    std::uint64_t returns = 0;
    GetParam().classify64(bytes, digits, symbols, lineFeeds, returns);
    for (int i = 0; i < 64; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      EXPECT_EQ((digits >> i) & 1, schema::isDigit(byte) ? 1U : 0U) << int{byte};
      EXPECT_EQ((symbols >> i) & 1, schema::isSymbolByte(byte) ? 1U : 0U) << int{byte};
      EXPECT_EQ((lineFeeds >> i) & 1, byte == '\n' ? 1U : 0U) << int{byte};
      EXPECT_EQ((returns >> i) & 1, byte == '\r' ? 1U : 0U) << int{byte};
    }
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Classify);

// Every number of `row` counts beside a row of symbol runs that start at every other column, so
// the total is the sum of the row's values.
std::string sumOfValues(const std::string& row, const schema::Kernel& kernel) {
  std::string starts;
  while (starts.size() < row.size() + 2) starts += "*.";
  return in_memory::totalOf({row, starts}, kernel);
}

struct ValueCase {
  std::string row;
  std::string sum;
  const char* why;
};

class Values : public EveryKernel {};

TEST_P(Values, Table) {
  const std::vector<ValueCase> cases = {
      {"..12..345.", "357", "two numbers, dots are filler"},
      {"#*7", "7", "neighbouring symbol bytes form one run, not part of the number"},
      {"-1", "1", "a minus sign is a symbol, not a sign"},
      {"0000", "0", "zeros are zero"},
      {"007", "7", "leading zeros are ignored"},
      {"12*34", "46", "tokens touch but never overlap"},
      {"\xC3\xA9"
       "42\xFF",
       "42", "digits among high bytes"},
      {std::string("1\r2\t3\0", 6), "6", "control bytes part numbers"},
      {"99999999", "99999999", "eight digits"},
      {"123456789", "123456789", "nine digits"},
      {"1234567890123456", "1234567890123456", "sixteen digits"},
      {"12345678901234567", "12345678901234567", "seventeen digits"},
      {"9223372036854775807", "9223372036854775807", "2^63 - 1 is exact"},
      {"9223372036854775808", "9223372036854775808", "and so is 2^63: no value is clamped"},
      {"9999999999999999999", "9999999999999999999", "the largest of nineteen digits"},
      {"99999999999999999999", "99999999999999999999", "twenty digits go to the wide total"},
      {"00000000000000000000001", "1", "twenty-three digits, one significant"},
      {"18446744073709551615.1", "18446744073709551616", "2^64 - 1 and one"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(sumOfValues(c.row, GetParam()), c.sum) << c.why;
    // Far from the start of the text too, where a number's digits are read a word at a time.
    EXPECT_EQ(sumOfValues(std::string(40, '.') + c.row, GetParam()), c.sum) << c.why << ", after forty bytes";
  }
}

TEST_P(Values, EveryLengthAtEveryPlace) {
  // Numbers of one to twenty-five digits with random digits and leading zeros, at every offset
  // from the start of the text and across the 64-column words, against the reference model.
  std::mt19937_64 random(7);
  for (std::size_t digits = 1; digits <= 25; ++digits) {
    for (std::size_t before = 0; before < 70; before += 1 + random() % 3) {
      std::string number(digits, '0');
      for (char& c : number) c = static_cast<char>('0' + random() % (random() % 4 == 0 ? 1 : 10));
      const std::string row = std::string(before, '.') + number + "*" + std::string(random() % 70, '.');
      const std::vector<std::string> rows = {row, "."};
      ASSERT_EQ(in_memory::totalOf(rows, GetParam()), reference::totalOf(rows)) << row;
    }
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Values);

}  // namespace
