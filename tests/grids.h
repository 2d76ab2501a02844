#pragma once

#include <string>
#include <vector>

// Hand-checked schemas: rows top first, the exact total, and why.
struct Grid {
  std::vector<std::string> rows;
  std::string total;
  const char* why;
};

inline std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline const std::vector<Grid>& handCheckedGrids() {
  static const std::vector<Grid> grids = {
      {{"..5", ".#."}, "5", "a symbol diagonally below on the left"},
      {{"5..", ".#."}, "5", "a symbol diagonally below on the right"},
      {{"12*.", "...."}, "12", "a symbol at column e touches the number"},
      {{"*12.", "...."}, "12", "a symbol at column s - 1 touches it"},
      {{"12.*", "...."}, "0", "one column of gap parts them"},
      {{"#...", ".12."}, "12", "diagonally above, left, in the last row"},
      {{"...#", ".12."}, "12", "diagonally above, right, in the last row"},
      {{"12*", "..#"}, "12", "touching symbols in two rows adds the number once"},
      {{"...", "..#", "12*"}, "12", "the same in the last row"},
      {{"1..", "...", "*.."}, "0", "a symbol two rows away does not count"},
      {{"#*7", "..."}, "0", "a run is compared by its start only"},
      {{"7*#", "..."}, "7", "a run that starts beside the number"},
      {{"##...", "..345", "....."}, "0", "the run above starts left of the window"},
      {{"5 ", ".."}, "5", "a blank is a symbol"},
      {{"a1", ".."}, "1", "a letter is a symbol"},
      {{"-1", ".."}, "1", "a minus sign is a symbol, and no value is negative"},
      {{"0*", ".."}, "0", "a counted zero adds nothing"},
      {{"1*2", "...", "3..", "#.."}, "6", "two numbers share a symbol; one is found below"},
      {{"9223372036854775807*9223372036854775807", "."}, "18446744073709551614", "no wrap past 64 bits"},
      {{"12.", "", "..."}, "0", "an empty row offers no symbol"},
      {{"", "", ""}, "0", "only empty rows"},
      {{"12*"}, "12", "a single row looks at itself"},
      {{"12."}, "0", "a single row without a symbol"},
      {{}, "0", "no rows"},
      {{"..#", "12", "..."}, "12", "a symbol just past the end of a shorter row"},
      {{"12....", "......*", "......"}, "0", "a longer row below offers nothing beyond the window"},
      {{"99999999999999999999999999999999*1"},
       "100000000000000000000000000000000",
       "a long number is exact, and carries into a new digit"},
      {{"000000000000000000000000000123*"}, "123", "leading zeros of a long token are ignored"},
      {{"\xC3\xA9"
        "7",
        "..."},
       "0",
       "a two-byte character is one run, starting two columns left"},
      {{"7\xC3\xA9", "..."}, "7", "the same run starting right of the number"},
      {{"1\r2", "..."}, "3", "a carriage return inside a row is a symbol"},
      {{"...", repeated("1*", 100), "..."}, "100", "a hundred numbers in one row, all counted"},
      {{"...", repeated("2.", 70) + "99999999999999999999*", "..."},
       "99999999999999999999",
       "a long number after seventy that do not count"},
      {{repeated(".", 150), repeated("3.", 70) + "4", repeated("#.", 71)},
       "214",
       "seventy-one numbers touched from below"},
  };
  return grids;
}
