// The row rules and the line buffer, through the summation; the read path, through readInput.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "grids.h"
#include "in_memory.h"
#include "io/causes.h"
#include "io/input.h"
#include "reference.h"
#include "schema/summation.h"

namespace {

constexpr const char* kPath = "./inputs/day03_input";

class RowRules : public EveryKernel {};

TEST_P(RowRules, HandCheckedFiles) {
  for (const FileCase& c : handCheckedFiles()) {
    for (const std::size_t piece : {0, 1, 2, 3, 4096}) {
      EXPECT_EQ(in_memory::sum(c.bytes, GetParam(), piece).total, c.total) << c.why << " in pieces of " << piece;
    }
    EXPECT_EQ(reference::totalOf(reference::splitRows(c.bytes).rows), c.total) << "reference model: " << c.why;
  }
}

struct LimitCase {
  std::string bytes;
  std::size_t tooLong;  // 0: all rows fit
  const char* why;
};

TEST_P(RowRules, LineBufferLimits) {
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
      {fits + fits + fits, 1, "a long row is refused after the bytes that show it"},
  };
  for (const LimitCase& c : cases) {
    for (const std::size_t piece : {0, 4093, 65536}) {
      const in_memory::Outcome got = in_memory::sum(c.bytes, GetParam(), piece);
      EXPECT_EQ(got.tooLong, c.tooLong) << c.why << " in pieces of " << piece;
      EXPECT_EQ(got.total.empty(), c.tooLong != 0) << c.why;
    }
    EXPECT_EQ(reference::splitRows(c.bytes).tooLongLine, c.tooLong) << "reference model: " << c.why;
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(RowRules);

// The read path: the input as readInput hands it to the summation.
struct Read {
  std::string total;
  io::Failure failure;
};

Read readAll(const std::string& bytes, const std::vector<std::size_t>& pieces, int error = 0,
             std::size_t sizeHint = 0) {
  schema::Summation summation;
  io::PageArray<char> buffer;
  Read read;
  read.failure =
      io::readInput(in_memory::reader(bytes, pieces, error), sizeHint, kPath, buffer, io::takeInto(summation, kPath));
  if (read.failure.empty()) read.total = summation.totalSum().decimal();
  return read;
}

TEST(ReadInput, EveryPieceSizeGivesTheWholeTotal) {
  std::string bytes;
  for (int i = 0; i < 30000; ++i) bytes += std::to_string(i) + (i % 3 == 0 ? "*..\r\n" : "...\n");
  const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
  const std::vector<std::vector<std::size_t>> pieceSizes = {{1}, {3, 1, 7}, {4096}, {1 << 20}};
  for (const auto& pieces : pieceSizes) {
    for (const std::size_t hint : {std::size_t{0}, std::size_t{10}, bytes.size(), bytes.size() * 3}) {
      const Read read = readAll(bytes, pieces, 0, hint);
      EXPECT_EQ(read.failure, "") << pieces[0] << " " << hint;
      EXPECT_EQ(read.total, expected) << pieces[0] << " " << hint;
    }
  }
}

TEST(ReadInput, AReadErrorStopsReading) {
  EXPECT_EQ(readAll("12*\n..\n", {3}, EIO).failure, "read ./inputs/day03_input: input/output error");
  EXPECT_EQ(readAll("", {3}, EISDIR).failure, "read ./inputs/day03_input: is a directory");
}

TEST(ReadInput, TheFirstProblemInFileOrderIsReported) {
  // A row that does not fit, then a failed read: the row. A failed read before the bytes that
  // show a row does not fit: the read.
  const std::string tooLong = "1*\n" + std::string(70000, '.') + "\n";
  EXPECT_EQ(readAll(tooLong, {1 << 20}, EIO).failure,
            "read ./inputs/day03_input: line 2 does not fit the 65536-byte line buffer");
  EXPECT_EQ(readAll(tooLong.substr(0, 60000), {1 << 20}, EIO).failure, "read ./inputs/day03_input: input/output error");
}

TEST(ReadInput, AnEndlessRowStopsAtTheLimit) {
  std::size_t delivered = 0;
  const io::ReadSome zeros = [&delivered](char* into, std::size_t most) -> long {
    std::fill_n(into, most, '\0');
    delivered += most;
    return static_cast<long>(most);
  };
  schema::Summation summation;
  io::PageArray<char> buffer;
  const io::Failure failure = io::readInput(zeros, 0, kPath, buffer, io::takeInto(summation, kPath));
  EXPECT_EQ(failure, "read ./inputs/day03_input: line 1 does not fit the 65536-byte line buffer");
  EXPECT_LE(delivered, std::size_t{2} << 20);
}

}  // namespace
