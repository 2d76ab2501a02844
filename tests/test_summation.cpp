#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "grids.h"
#include "kernels.h"
#include "reference.h"
#include "schema/summation.h"
#include "schema/tokens.h"
#include "schema/total.h"

namespace {

class Summation : public EveryKernel {};

TEST_P(Summation, HandCheckedGrids) {
  for (const Grid& grid : handCheckedGrids()) {
    EXPECT_EQ(totalWith(grid.rows, GetParam()), grid.total) << grid.why;
    EXPECT_EQ(reference::totalOf(grid.rows), grid.total) << "reference model: " << grid.why;
  }
}

TEST_P(Summation, WindowAtEveryWordBoundary) {
  // The number 123 at columns c to c + 2 around multiples of 64, where the masks change word, and
  // one symbol at a column from c - 2 to c + 4 in each of the three rows. The rows are as wide as
  // the number's end (it ends the row), or a few words wide: a kernel may decide rows of two or
  // three words otherwise than wider ones.
  for (const std::size_t c : {61, 62, 63, 64, 65, 126, 127, 128}) {
    for (const std::size_t width : {c + 3, std::size_t{150}, std::size_t{200}}) {
      for (std::size_t symbol = c - 2; symbol <= c + 4 && symbol < width; ++symbol) {
        for (std::size_t rowOfSymbol = 0; rowOfSymbol < 3; ++rowOfSymbol) {
          if (rowOfSymbol == 1 && symbol >= c && symbol < c + 3) continue;  // that is a digit
          std::vector<std::string> rows(3, std::string(width, '.'));
          rows[1].replace(c, 3, "123");
          rows[rowOfSymbol][symbol] = '*';
          const bool inWindow = symbol + 1 >= c && symbol <= c + 3;
          EXPECT_EQ(totalWith(rows, GetParam()), inWindow ? "123" : "0")
              << c << " " << width << " " << symbol << " " << rowOfSymbol;
        }
      }
    }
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
      EXPECT_EQ(totalWith(rows, GetParam()), symbol < width ? ones : "0") << width << " " << symbol;
    }
  }
}

TEST_P(Summation, ManyTokensInOneRow) {
  // Thousands of numbers and symbols in one row of the longest size; each "1*" pair counts.
  std::string row;
  while (row.size() + 2 <= 65535) row += "1*";
  EXPECT_EQ(totalWith({row, "."}, GetParam()), std::to_string(row.size() / 2));
  std::string digits(65535, '9');
  digits[0] = '*';
  EXPECT_EQ(totalWith({digits}, GetParam()), std::string(65534, '9'));
}

TEST_P(Summation, RowsOfManySpansWithLargeNumbers) {
  // Rows of two or three mask words with 15 to 63 number spans, counted or not by their
  // neighbours, and one 70000 among them (too large for a code, so read from its digits when
  // counted): a kernel may take a row's spans sixteen at a time, and the large one may be at any
  // place in a group.
  for (const std::size_t spans : {15, 16, 17, 32, 33, 48, 63}) {
    for (const std::size_t large : {std::size_t{0}, std::size_t{15}, std::size_t{16}, spans - 1}) {
      if (large >= spans) continue;
      for (const char* const afterLarge : {"*", "."}) {
        std::string row;
        for (std::size_t k = 0; k < spans; ++k) {
          row += k == large ? std::string("70000") + afterLarge : std::string(k % 3 == 0 ? "7." : "7*");
        }
        row.resize(std::max<std::size_t>(row.size(), 65), '.');
        const std::vector<std::string> rows = {std::string(row.size(), '.'), row, std::string(row.size(), '.')};
        EXPECT_EQ(totalWith(rows, GetParam()), reference::totalOf(rows)) << spans << " " << large << afterLarge;
      }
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
      {{},
       {std::string(42, '9'), "1" + std::string(21, '0')},
       "1" + std::string(21, '0') + std::string(21, '9'),
       "a carry that runs past the shorter number's limbs"},
  };
  for (const TotalCase& c : cases) {
    schema::Total total;
    for (const std::uint64_t v : c.values) total.add(v);
    for (const std::string& d : c.digits) total.addDigits(d);
    EXPECT_EQ(total.decimal(), c.decimal) << c.why;
  }
}

}  // namespace
