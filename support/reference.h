#pragma once

// A deliberately plain model of the whole program, written without masks, views or fast paths,
// for the differential tests to hold the real code against: rows are copied strings, numbers are
// found by looking at every column, and totals are decimal strings added digit by digit.

#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Rows {
  std::vector<std::string> rows;
  std::size_t tooLongLine = 0;  // 1-based row that does not fit the line buffer; 0 when all fit
};

// Splits a whole input into rows as the program must.
Rows splitRows(std::string_view bytes);

// The exact total of the rows, in decimal.
std::string totalOf(const std::vector<std::string>& rows);

// What the program must print on standard output and standard error, and its exit status, for an
// input file holding `bytes`.
struct Run {
  std::string out;
  std::string err;
  int status = 0;
};
Run runOn(std::string_view bytes);

// The decimal sum of two decimal numbers.
std::string addDecimal(const std::string& a, const std::string& b);

}  // namespace reference
