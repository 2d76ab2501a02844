/*
 * Supplies expected results for adding up the numbers in a schema that lie beside a symbol, as two
 * tables of inputs paired with totals. One table holds rows already split, so it exercises the
 * counting rule alone; the other holds raw bytes, so it also covers line endings, unterminated
 * rows and sizes. Each table is built on the first call of its function and then handed out by
 * const reference, so callers share one copy and cannot alter it. Part of the file table is
 * generated: short rows of values are wrapped in a layout that makes each number count, and added
 * at two offsets.
 */
#pragma once

// Hand-checked cases: schemas given row by row, and whole files, with their exact totals.

#include <string>
#include <vector>

// Hand-checked schemas: rows top first, the exact total, and why.
struct Grid {
  // Rows carry no line feeds. They may differ in width or be empty, and the list itself may be
  // empty, so code that takes them cannot assume that a neighbouring row reaches as far as the
  // current one.
  std::vector<std::string> rows;
  // Decimal text rather than an integer, because some totals do not fit in 64 bits:
  // 9999999999999999999 + 8446744073709551615 + 9 is 18446744073709551623, which is 2^64 + 7.
  std::string total;
  // Not owned. The entries point it at string literals, which outlive the table; a pointer into a
  // temporary string would dangle.
  const char* why;
};

// Gives an empty string when `times` is zero or negative. A literal passed as `text` is converted
// up to its first NUL, so a pattern holding a NUL byte needs a std::string built with an explicit
// length.
inline std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline const std::vector<Grid>& handCheckedGrids() {
  // A number in columns s to e - 1 counts once if a run of symbols in its own row or an adjacent
  // one starts in columns s - 1 to e. In "#*7" the number has s = 2, so the window is columns 1 to
  // 3, and the run starting at column 0 misses it; in "7*#" the window is -1 to 1 and the run
  // starts at 1. Literals such as "\xC3\xA9" "7" are split on purpose: a hex escape takes in all
  // hex digits that follow, so joined they would read as \xA97.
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
      {{"000000000000000000000000000123*"}, "123", "leading zeros of a long number are ignored"},
      {{"\xC3\xA9"
        "7",
        "..."},
       "0",
       "a two-byte character is one run, starting two columns left"},
      {{"7\xC3\xA9", "..."}, "7", "the same run starting right of the number"},
      {{"1\r2", "..."}, "3", "a carriage return inside a row is a symbol"},
      {{"...", repeated("1*", 100), "..."}, "100", "a hundred numbers in one row, all counted"},
      {{std::string(100, '.'), std::string(26, '.') + "#2" + std::string(72, '.'), std::string(100, '.'),
        std::string(100, '.'), std::string(100, '.'), std::string(100, '.'), std::string(100, '.'),
        std::string(100, '.')},
       "2",
       "rows of one width with one number, in the second row"},
      {{"...", repeated("2.", 70) + "99999999999999999999*", "..."},
       "99999999999999999999",
       "a long number after seventy that do not count"},
      {{repeated(".", 150), repeated("3.", 70) + "4", repeated("#.", 71)},
       "214",
       "seventy-one numbers touched from below"},
      // Totals past 2^64 on every path a value can take.
      {{std::string("9999999999999999999*8446744073709551615*").append(40, '.') + "*9"},
       "18446744073709551623",
       "a short number carries the total past 64 bits"},
      {{"9999999999999999999*", "8446744073709551617*.", "."},
       "18446744073709551616",
       "past 64 bits in rows of different widths"},
      {{"9999999999999999999*", "8446744073709551617*", "....................", "...................."},
       "18446744073709551616",
       "past 64 bits in rows of one width"},
      // Numbers of 16 to 20 digits, where a value takes two or three steps of eight digits.
      {{"1234567890123456*", "."}, "1234567890123456", "sixteen digits from the first byte"},
      {{".12345678901234567*123456789012345678*1234567890123456789#", "."},
       "1370370358037037034",
       "seventeen, eighteen and nineteen digits"},
      {{repeated("9999999999999999999*", 3), repeated("*9999999999999999999", 3)},
       "59999999999999999994",
       "six of nineteen digits, past 64 bits"},
      {{"..12345678901234567890*", "."}, "12345678901234567890", "twenty digits"},
  };
  return grids;
}

// A hand-checked file: its bytes, its exact total, and why.
struct FileCase {
  // May contain NUL bytes, so its length must come from size() and not from a search for a
  // terminator. Line endings are part of the bytes, and their absence at the end is itself tested.
  std::string bytes;
  std::string total;
  const char* why;
};

// `row`, then a row of symbol runs that start at every other column, beside which every number of
// `row` counts: the total is the sum of the row's values.
inline std::string everyNumberCounts(const std::string& row) {
  // A number's window spans at least two adjacent columns from column 0 on, so it holds an even
  // one, where a run starts. The dot after each star keeps the runs apart; unbroken stars would be
  // a single run starting at column 0. Going two columns past the row covers a window that ends
  // just beyond it. For "..12..345." this gives twelve bytes, and 12, with window 1 to 4, meets
  // the stars at 2 and 4 yet counts once.
  std::string starts;
  while (starts.size() < row.size() + 2) starts += "*.";
  // `row` must hold no line feed: one inside it would split the row, and the numbers before the
  // split would no longer be next to the row of stars.
  return row + "\n" + starts + "\n";
}

inline const std::vector<FileCase>& handCheckedFiles() {
  // The lambda is called on the spot, once, so the table can be assembled in steps and still be
  // const afterwards.
  static const std::vector<FileCase> files = [] {
    // Serves as filler for the longest row: three dots are cut off and "1*." put in their place,
    // so the row is again 65535 bytes, not counting its line feed.
    const std::string longest(65535, '.');
    // The sizes are exact, so changing a filler length moves the case off its boundary. 4093 dots
    // and "*12" make 4096 bytes; 4094 + 2 + 4095 + 1 make 8192, with the star as the last byte of
    // the first 4096. The 7489 rows of 140 bytes end at 1048460, so the last row starts 116 bytes
    // before 2^20 and runs across it. In the cases of one width, "....\r" is as many bytes as
    // "....."; if its return were kept, it would sit in column 4, inside the window of the 7
    // above.
    std::vector<FileCase> cases = {
        // The row rules.
        {"", "0", "an empty file has no row"},
        {"12*\n", "12", "a final line feed ends the last row"},
        {"12*", "12", "an unterminated last row"},
        {"..5\n.#.\n", "5", "the small example"},
        {"..5\r\n.#.\r\n", "5", "carriage returns before line feeds"},
        {"12\r\n", "0", "a carriage return before a line feed is dropped, so it is no symbol"},
        {"12\r", "0", "and so is one at the end of an unterminated row"},
        {"12\r\r\n", "12", "but a second one stays, a symbol"},
        {"12\r\r", "12", "also at the end of the input"},
        {"1\r2\n", "3", "a carriage return inside a row is a symbol"},
        {"1\n*", "1", "the row below, unterminated"},
        {"12\n\n", "0", "an empty last row"},
        {"1\n\n*", "0", "two line feeds enclose an empty row: the symbol is two rows away"},
        {"1\n\r\n*", "0", "an empty row ended by a carriage return and a line feed"},
        {"5\n\r", "0", "a line feed and a carriage return end with an empty row"},
        {std::string("1\0\n", 3), "1", "a NUL byte is a symbol"},
        {"\n\n\n1*", "1", "empty rows first"},
        // Sizes.
        {longest.substr(3) + "1*.\n", "1", "a row of 65535 bytes is read"},
        {std::string(4093, '.') + "*12", "12", "a file of one page, ending in a number"},
        {std::string(4094, '.') + "7*" + std::string(4095, '.') + "\n", "7", "a file of two pages"},
        {repeated(std::string(139, '.') + "\n", 7489) + std::string(1045, '.') + "3*\n", "3",
         "a row across the end of the first read"},
        {repeated("1*\n", 4095) + "2*", "4097", "an unterminated row after a chunk's worth of rows"},
        {repeated("1*\n", 4096) + "2*", "4098", "and after a chunk's worth and one"},
        {repeated("\n", 8193) + "3*", "3", "many empty rows, then an unterminated one"},
        {"9223372036854775807*9223372036854775807\n.\n", "18446744073709551614", "2^64 - 2, as 64 bits hold"},
        {".....\n.....\n...7.\n....\r\n.....\n.....\n", "0",
         "among rows of one width, a row one shorter ended by a carriage return: the return is no symbol"},
        {".....\n.....\n.....\n...9\r\n.....\n.....\n", "0", "nor is it one to the number before it"},
        {".....\n.....\n...*.\n...9\r\n.....\n.....\n", "9", "while the row above still counts"},
    };
    // Values, each in a row of its own beside which every number counts, at the start of the file
    // and forty bytes into it, where a number's digits are read a word at a time.
    const std::vector<FileCase> values = {
        {"..12..345.", "357", "two numbers, dots are filler"},
        {"#*7", "7", "neighbouring symbol bytes form one run, not part of the number"},
        {"-1", "1", "a minus sign is a symbol, not a sign"},
        {"0000", "0", "zeros are zero"},
        {"007", "7", "leading zeros are ignored"},
        {"12*34", "46", "numbers and runs touch but never overlap"},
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
    // Each value is added twice with the same expected total, so a new entry in `values` needs
    // only its row and the sum of its numbers, without a second row or line feed.
    for (const FileCase& value : values) {
      // The row begins at byte 0 of the file, so a number that leads it, such as 99999999, has no
      // bytes before it.
      cases.push_back({everyNumberCounts(value.bytes), value.total, value.why});
      // The dots add nothing to the total, and the row of stars is laid out again for the longer
      // row. The number 99999999 now fills columns 40 to 47, and the stars run on to column 48.
      cases.push_back({everyNumberCounts(std::string(40, '.') + value.bytes), value.total, value.why});
    }
    return cases;
  }();
  return files;
}
