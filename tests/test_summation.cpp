#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "grids.h"
#include "in_memory.h"
#include "reference.h"
#include "schema/total.h"

namespace {

using in_memory::totalOf;

class Summation : public EveryKernel {};

TEST_P(Summation, HandCheckedGrids) {
  for (const Grid& grid : handCheckedGrids()) {
    EXPECT_EQ(totalOf(grid.rows, GetParam()), grid.total) << grid.why;
    EXPECT_EQ(reference::totalOf(grid.rows), grid.total) << "reference model: " << grid.why;
  }
}

TEST_P(Summation, WindowAtEveryWordBoundary) {
  // The number 123 at columns c to c + 2 around multiples of 64, where the masks change word, and
  // one symbol at a column from c - 2 to c + 4 in each of the three rows. The rows are as wide as
  // the number's end (it ends the row), or a few words wide.
  for (const std::size_t c : {61, 62, 63, 64, 65, 126, 127, 128}) {
    for (const std::size_t width : {c + 3, std::size_t{150}, std::size_t{200}}) {
      for (std::size_t symbol = c - 2; symbol <= c + 4 && symbol < width; ++symbol) {
        for (std::size_t rowOfSymbol = 0; rowOfSymbol < 3; ++rowOfSymbol) {
          if (rowOfSymbol == 1 && symbol >= c && symbol < c + 3) continue;  // that is a digit
          std::vector<std::string> rows(3, std::string(width, '.'));
          rows[1].replace(c, 3, "123");
          rows[rowOfSymbol][symbol] = '*';
          const bool inWindow = symbol + 1 >= c && symbol <= c + 3;
          EXPECT_EQ(totalOf(rows, GetParam()), inWindow ? "123" : "0")
              << c << " " << width << " " << symbol << " " << rowOfSymbol;
        }
      }
    }
  }
}

TEST_P(Summation, RowsOneByteWiderThanPieces) {
  // A row of 16 or 32 bytes (17 and 33 with its line feed, a byte more than one or two pieces of
  // 16) among short rows, within a word or across two, with a 7 at its column 3, where that 7 ends
  // a piece of 16, over a symbol at column 3 of the row below: a kernel that took the wide row for
  // one that fits would look for the 7's row below a piece too near.
  for (const std::size_t wide : {16, 32}) {
    for (std::size_t before = 0; before < 64; before += 2) {
      if ((before + 3) % 16 != 15) continue;
      std::vector<std::string> rows(before / 2, ".");
      rows.push_back(std::string(wide, '.'));
      rows.back()[3] = '7';
      rows.emplace_back("...#");
      rows.insert(rows.end(), 20, ".");
      EXPECT_EQ(totalOf(rows, GetParam()), "7") << wide << " " << before;
    }
  }
}

TEST_P(Summation, FirstCarriageReturnAfterTextWithout) {
  // Rows of 99 dots, text without carriage returns for 4,000 or 5,000 bytes (past the scan's
  // first 4,096 for the second), then a 12 at the end of a row whose carriage return is its last
  // byte, no symbol: the return ends the 4,096th byte in the first case. A second carriage return
  // before it is a symbol, which counts the 12.
  struct Case {
    std::size_t rowsBefore;
    std::string row;
    std::string total;
    const char* why;
  };
  const Case cases[] = {
      {40, std::string(93, '.') + "12\r", "0", "the return at the end of the first 4,096 bytes"},
      {50, "12\r", "0", "the return after the first 4,096 bytes"},
      {50, "12\r\r", "12", "a return before the last one is a symbol"},
      {40, std::string(92, '.') + "12\r\r", "12", "and so at the end of the first 4,096 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows(c.rowsBefore, std::string(99, '.'));
    rows.push_back(c.row);
    rows.insert(rows.end(), 3, std::string(99, '.'));
    EXPECT_EQ(totalOf(rows, GetParam()), c.total) << c.why;
  }
}

TEST_P(Summation, NumberThroughAWholeWord) {
  // Seventy ones from column 63 to 132: the middle word of the row is all digits, so a carry
  // from the word before runs through it.
  const std::string ones(70, '1');
  for (const std::size_t width : {133, 150, 200}) {
    for (const std::size_t symbol : {62, 133}) {
      std::string row = std::string(63, '.') + ones + std::string(width - 133, '.');
      if (symbol < width) row[symbol] = '*';
      const std::vector<std::string> rows = {std::string(width, '.'), row, std::string(width, '.')};
      EXPECT_EQ(totalOf(rows, GetParam()), symbol < width ? ones : "0") << width << " " << symbol;
    }
  }
}

TEST_P(Summation, NumberThroughWholeWordsAmongRowsOfOneWidth) {
  // Two hundred ones in the middle of twelve rows of 301 bytes, touched only at their first digit:
  // the carry from there runs through words that are all digits and near none.
  const std::string ones(200, '1');
  for (const std::size_t column : {1, 30, 63, 64, 90}) {
    std::vector<std::string> rows(12, std::string(301, '.'));
    rows[6].replace(column, ones.size(), ones);
    rows[6][column - 1] = '*';
    EXPECT_EQ(totalOf(rows, GetParam()), ones) << column;
  }
}

TEST_P(Summation, RowsOfTheLongestLength) {
  // Thousands of numbers and symbols in rows of up to 65,535 bytes: each "1*" counts, and so
  // does each 70000 of rows of "70000*", whose cost must not grow with its place in the row.
  std::string ones;
  while (ones.size() + 2 <= 65535) ones += "1*";
  EXPECT_EQ(totalOf({ones, "."}, GetParam()), std::to_string(ones.size() / 2));
  std::string large;
  while (large.size() + 6 <= 65534) large += "70000*";
  const std::vector<std::string> rows(40, large);
  EXPECT_EQ(totalOf(rows, GetParam()), std::to_string(40 * (large.size() / 6) * 70000));
  std::string digits(65535, '9');
  digits[0] = '*';
  EXPECT_EQ(totalOf({digits}, GetParam()), std::string(65534, '9'));
}

TEST_P(Summation, RowsOfEveryLengthClass) {
  // Rows from empty to several words, numbers of one to thirty digits, against the reference
  // model: every shape of the last word, of numbers across words and of neighbours of other
  // lengths.
  std::mt19937_64 random(5);
  const std::string alphabet = "0123456789.....*#";
  for (const std::size_t length : {0, 1, 2, 3, 7, 8, 63, 64, 65, 127, 128, 129, 191, 192, 193, 300, 1000, 4096}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<std::string> rows;
      for (int r = 0; r < 4; ++r) {
        const std::size_t size = r == 1 ? length : random() % (length + 2);
        std::string row;
        while (row.size() < size) {
          const char byte = alphabet[random() % alphabet.size()];
          row.append(byte >= '0' && byte <= '9' ? 1 + random() % (random() % 8 == 0 ? 30 : 3) : 1, byte);
        }
        row.resize(size);
        rows.push_back(row);
      }
      ASSERT_EQ(totalOf(rows, GetParam()), reference::totalOf(rows)) << length << " " << trial;
    }
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Summation);

struct TotalCase {
  std::vector<std::uint64_t> values;
  std::vector<std::string> digits;
  std::string decimal;
  const char* why;
};

TEST(Total, DecimalTable) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<TotalCase> cases = {
      {{}, {}, "0", "nothing added"},
      {{0}, {"0"}, "0", "zeros"},
      {{kMax}, {}, "18446744073709551615", "the largest 64-bit value"},
      {{kMax, 1}, {}, "18446744073709551616", "a carry into the high word"},
      {{kMax, kMax, kMax}, {}, "55340232221128654845", "three carries"},
      {{}, {"1000000000"}, "1000000000", "a limb boundary"},
      {{}, {"999999999", "1"}, "1000000000", "a carry between limbs"},
      {{1},
       {"99999999999999999999999999999999999999999"},
       "100000000000000000000000000000000000000000",
       "wide and narrow parts combined"},
      {{kMax}, {"18446744073709551617"}, "36893488147419103232", "both parts over 64 bits"},
      {{}, {"123456789012345678901234567"}, "123456789012345678901234567", "whole limbs, no digit left to lead"},
      {{}, {"12345678901234567890123456"}, "12345678901234567890123456", "eight digits left to lead"},
      {{},
       {std::string(42, '9'), std::string("1").append(21, '0')},
       std::string("1").append(21, '0').append(21, '9'),
       "a carry that runs past the shorter number's limbs"},
      {{},
       std::vector<std::string>(1000, std::string(30, '9')),
       std::string(30, '9') + "000",
       "limbs far above 10^9 before their carries are settled"},
      {{}, {"000000000000000000000000000000", "0000000000000000000001"}, "1", "leading zeros of long runs"},
  };
  for (const TotalCase& c : cases) {
    schema::Total total;
    for (const std::uint64_t v : c.values) total.add(v);
    for (const std::string& d : c.digits) total.addDigits(d);
    EXPECT_EQ(total.decimal(), c.decimal) << c.why;
  }
  schema::Total wide;
  wide.add(1, 5);
  EXPECT_EQ(wide.decimal(), "18446744073709551621") << "a 128-bit pair: 2^64 + 5";
  wide.addProduct(kMax, 4294967295U);
  EXPECT_EQ(wide.decimal(), "79228162514264337589248983046") << "(2^64 - 1) x (2^32 - 1) added to it";
}

}  // namespace
