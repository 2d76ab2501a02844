#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/input.h"
#include "reference.h"

namespace {

constexpr const char* kPath = "./inputs/day03_input";

// Delivers `bytes` in pieces of the given sizes (cycled), then the end of the input or `error`.
io::ReadSome piecesOf(const std::string& bytes, const std::vector<std::size_t>& pieces, int error = 0) {
  auto at = std::make_shared<std::size_t>(0);
  auto turn = std::make_shared<std::size_t>(0);
  return [&bytes, pieces, error, at, turn](char* into, std::size_t most) -> long {
    if (*at == bytes.size()) return error == 0 ? 0 : -error;
    std::size_t size = std::min({pieces[(*turn)++ % pieces.size()], most, bytes.size() - *at});
    std::copy_n(bytes.data() + *at, size, into);
    *at += size;
    return static_cast<long>(size);
  };
}

struct Read {
  std::vector<std::string> rows;
  io::Failure failure;
};

Read readAll(const std::string& bytes, const std::vector<std::size_t>& pieces, std::size_t sizeHint = 0,
             int error = 0) {
  io::Input input;
  Read read;
  read.failure = io::readRows(piecesOf(bytes, pieces, error), sizeHint, kPath, input);
  for (const schema::Row row : input.lines) read.rows.emplace_back(row);
  return read;
}

struct RowsCase {
  std::string bytes;
  std::vector<std::string> rows;
  const char* why;
};

const std::vector<std::vector<std::size_t>> kPieceSizes = {{1}, {2}, {3, 1, 7}, {4096}, {1 << 20}};

TEST(ReadRows, RowsTable) {
  const std::vector<RowsCase> cases = {
      {"", {}, "an empty file has no row"},
      {"\n", {""}, "one empty row"},
      {"ab\ncd\n", {"ab", "cd"}, "a final line feed ends the last row"},
      {"ab\ncd", {"ab", "cd"}, "an unterminated last row"},
      {"ab\r\ncd\r\n", {"ab", "cd"}, "a carriage return before a line feed is dropped"},
      {"ab\r\ncd\r", {"ab", "cd"}, "and at the end of an unterminated row"},
      {"a\rb\n\r\r\n", {"a\rb", "\r"}, "other carriage returns stay"},
      {"ab\n\n", {"ab", ""}, "two line feeds enclose an empty row"},
      {"ab\n\r", {"ab", ""}, "a line feed and a carriage return end with an empty row"},
      {std::string("\0\xFF\n", 3), {std::string("\0\xFF", 2)}, "raw bytes"},
  };
  for (const RowsCase& c : cases) {
    for (const auto& pieces : kPieceSizes) {
      const Read read = readAll(c.bytes, pieces);
      EXPECT_EQ(read.failure, "") << c.why;
      EXPECT_EQ(read.rows, c.rows) << c.why << " in pieces of " << pieces[0];
    }
  }
}

struct LimitCase {
  std::string bytes;
  std::size_t tooLongLine;  // 0: all rows fit
  const char* why;
};

TEST(ReadRows, LineBufferLimits) {
  const std::string fits(65535, '.');
  const std::vector<LimitCase> cases = {
      {fits + "\n", 0, "65535 bytes and a line feed fill the buffer"},
      {fits, 0, "an unterminated row of 65535 bytes"},
      {fits.substr(1) + "\r\n", 0, "65534 bytes, a carriage return and a line feed"},
      {fits + "\r\n", 1, "65535 bytes, a carriage return and a line feed do not fit"},
      {fits + "\r", 1, "nor does an unterminated row of 65535 bytes and a carriage return"},
      {fits + ".\n", 1, "65536 bytes and a line feed"},
      {fits + ".", 1, "an unterminated row of 65536 bytes"},
      {"1*\n2\n" + fits + "..\n3\n", 3, "the number counts rows from 1"},
  };
  for (const LimitCase& c : cases) {
    for (const auto& pieces : {std::vector<std::size_t>{1 << 20}, std::vector<std::size_t>{4093, 1}}) {
      const Read read = readAll(c.bytes, pieces, c.bytes.size());
      const std::string expected = c.tooLongLine == 0
                                       ? ""
                                       : "read ./inputs/day03_input: line " + std::to_string(c.tooLongLine) +
                                             " does not fit the 65536-byte line buffer";
      EXPECT_EQ(read.failure, expected) << c.why;
      EXPECT_EQ(reference::splitRows(c.bytes).tooLongLine, c.tooLongLine) << "reference model: " << c.why;
    }
  }
}

TEST(ReadRows, AnEndlessRowStopsAtTheLimit) {
  io::Input input;
  std::size_t delivered = 0;
  const io::ReadSome zeros = [&delivered](char* into, std::size_t most) -> long {
    std::fill_n(into, most, '\0');
    delivered += most;
    return static_cast<long>(most);
  };
  EXPECT_EQ(io::readRows(zeros, 0, kPath, input),
            "read ./inputs/day03_input: line 1 does not fit the 65536-byte line buffer");
  EXPECT_LE(delivered, std::size_t{1} << 18);
}

TEST(ReadRows, AReadErrorStopsReading) {
  const Read read = readAll("12*\n..\n", {3}, 0, EIO);
  EXPECT_EQ(read.failure, "read ./inputs/day03_input: input/output error");
}

TEST(ReadRows, WrongSizeHintsStillReadEverything) {
  // A file that grows or shrinks while it is read: the hint only sizes the first buffer.
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += std::to_string(i) + "*..\r\n";
  for (const std::size_t hint : {std::size_t{0}, std::size_t{10}, bytes.size() - 1, bytes.size(), bytes.size() * 3}) {
    const Read read = readAll(bytes, {777}, hint);
    EXPECT_EQ(read.failure, "");
    EXPECT_EQ(read.rows, reference::splitRows(bytes).rows) << hint;
  }
}

}  // namespace
