/*
 * Works out what the program must print by the plainest means. The input is split into rows, each
 * whole run of digits is checked against the cells around it, and those touched by the start of a
 * symbol run are added up as decimal strings. A row that is too long replaces the total with an
 * error.
 */
#include "reference.h"

#include <algorithm>

namespace reference {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSymbol(char c) { return !isDigit(c) && c != '.'; }

std::string dropCarriageReturn(std::string row) {
  if (!row.empty() && row.back() == '\r') row.pop_back();
  return row;
}

// Only the first symbol of a run counts: in "5##" the run starts beside the 5, but in "##5" it
// starts two columns away and does not touch it. Positions outside the rows give false, so callers
// need no bounds checks.
bool symbolRunStartsAt(const std::vector<std::string>& rows, long r, long c) {
  if (r < 0 || r >= static_cast<long>(rows.size())) return false;
  const std::string& row = rows[static_cast<std::size_t>(r)];
  if (c < 0 || c >= static_cast<long>(row.size())) return false;
  if (!isSymbol(row[static_cast<std::size_t>(c)])) return false;
  return c == 0 || !isSymbol(row[static_cast<std::size_t>(c - 1)]);
}

}  // namespace

Rows splitRows(std::string_view bytes) {
  Rows result;
  std::string current;
  bool open = false;
  for (const char c : bytes) {
    if (c == '\n') {
      // The length is taken before a carriage return is dropped, so that byte counts towards the
      // limit.
      if (current.size() > 65535) {
        result.tooLongLine = result.rows.size() + 1;
        return result;
      }
      result.rows.push_back(dropCarriageReturn(current));
      current.clear();
      open = false;
    } else {
      current.push_back(c);
      open = true;
    }
  }
  // A last row without a line feed still counts, but a final line feed adds no empty row.
  if (open) {
    if (current.size() > 65535) {
      result.tooLongLine = result.rows.size() + 1;
      return result;
    }
    result.rows.push_back(dropCarriageReturn(current));
  }
  return result;
}

// Digits are produced from the lowest up and then reversed: "99" and "1" push 0, 0, 1 and give
// "100". Leading zeros are dropped, so "0" and "007" give "7".
std::string addDecimal(const std::string& a, const std::string& b) {
  std::string sum;
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
    int digit = carry;
    if (i < a.size()) digit += a[a.size() - 1 - i] - '0';
    if (i < b.size()) digit += b[b.size() - 1 - i] - '0';
    sum.push_back(static_cast<char>('0' + digit % 10));
    carry = digit / 10;
  }
  while (sum.size() > 1 && sum.back() == '0') sum.pop_back();
  std::reverse(sum.begin(), sum.end());
  return sum.empty() ? "0" : sum;
}

std::string totalOf(const std::vector<std::string>& rows) {
  std::string total = "0";
  for (long r = 0; r < static_cast<long>(rows.size()); ++r) {
    const std::string& row = rows[static_cast<std::size_t>(r)];
    for (long s = 0; s < static_cast<long>(row.size()); ++s) {
      if (!isDigit(row[static_cast<std::size_t>(s)]) || (s > 0 && isDigit(row[static_cast<std::size_t>(s - 1)])))
        continue;
      long e = s;
      while (e < static_cast<long>(row.size()) && isDigit(row[static_cast<std::size_t>(e)])) ++e;
      bool touched = false;
      for (long rr = r - 1; rr <= r + 1; ++rr) {
        // From one column before the number to one after it, which takes in the diagonals.
        for (long c = s - 1; c <= e; ++c) touched = touched || symbolRunStartsAt(rows, rr, c);
      }
      if (touched) total = addDecimal(total, row.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
    }
  }
  return total;
}

Run runOn(std::string_view bytes) {
  const Rows split = splitRows(bytes);
  if (split.tooLongLine != 0) {
    return {"",
            "panic: read ./inputs/day03_input: line " + std::to_string(split.tooLongLine) +
                " does not fit the 65536-byte line buffer\n",
            2};
  }
  return {"The total sum is: " + totalOf(split.rows) + "\n", "", 0};
}

}  // namespace reference
