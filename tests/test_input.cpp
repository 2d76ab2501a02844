// The row rules and the line buffer, through the summation; the read path, through readInput.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "grids.h"
#include "in_memory.h"
#include "intake.h"
#include "io/failure.h"
#include "io/read_path.h"
#include "reference.h"
#include "schema/limits.h"
#include "schema/summation.h"

namespace {

// The expected messages below spell this path out, so a change here must be made in them too.
constexpr const char* kPath = "./inputs/day03_input";

class RowRules : public EveryKernel {};

TEST_P(RowRules, HandCheckedFiles) {
  for (const FileCase& c : handCheckedFiles()) {
    // Pieces of one byte part a carriage return from its line feed, and a number from the symbol
    // beside it.
    for (const std::size_t piece : {0, 1, 2, 3, 4096}) {
      EXPECT_EQ(in_memory::sum(c.bytes, GetParam(), piece).total, c.total) << c.why << " in pieces of " << piece;
    }
    // The reference model is held to the same hand-made totals, because later tests take their
    // expected values from it.
    EXPECT_EQ(reference::totalOf(reference::splitRows(c.bytes).rows), c.total) << "reference model: " << c.why;
  }
}

struct LimitCase {
  std::string bytes;
  // The number of the refused row. Rows count from 1, which leaves 0 free to mean none.
  std::size_t tooLong;  // 0: all rows fit
  const char* why;
};

TEST_P(RowRules, LineBufferLimits) {
  // With its line feed this row takes 65,536 bytes, the whole buffer. A carriage return counts
  // towards the row, so 65,534 bytes and "\r\n" just fit, while 65,535 bytes and "\r\n" need
  // 65,537.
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
    // 4093 does not divide the buffer size: 16 such pieces make 65,488 bytes, so the limit falls
    // 48 bytes into the seventeenth. Pieces of 65,536 end exactly at the limit.
    for (const std::size_t piece : {0, 4093, 65536}) {
      const in_memory::Outcome got = in_memory::sum(c.bytes, GetParam(), piece);
      EXPECT_EQ(got.tooLong, c.tooLong) << c.why << " in pieces of " << piece;
      // A refused input must give no total at all, not the sum of the rows before it. Rows of dots
      // that fit still give a total, which is not empty.
      EXPECT_EQ(got.total.empty(), c.tooLong != 0) << c.why;
    }
    EXPECT_EQ(reference::splitRows(c.bytes).tooLongLine, c.tooLong) << "reference model: " << c.why;
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(RowRules);

// The read path: the input as readInput hands it to the summation.
struct Read {
  // Stays empty when the read failed, so a partial sum cannot pass for a result.
  std::string total;
  std::string failure;  // the message, empty when there was none
};

// `pieces` sets the sizes in which the bytes arrive, and `end` is what the reader reports after
// the last of them. The default is a Failure that has not failed, which stands for a plain end of
// input.
Read readAll(const std::string& bytes, const std::vector<std::size_t>& pieces, const io::Failure& end = {}) {
  schema::Summation summation;
  const io::Failure failure = io::readInput(in_memory::reader(bytes, pieces, end), intake::takeInto(summation, kPath));
  Read read;
  // The text is copied into a string before the temporary Message that holds it is gone.
  if (failure.failed()) read.failure = std::string(io::Message(failure).text());
  if (!failure.failed()) read.total = summation.totalSum().decimal();
  return read;
}

io::Failure readError(int error) { return io::Failure::system(io::Failure::Operation::Read, kPath, error); }

TEST(ReadInput, EveryPieceSizeGivesTheWholeTotal) {
  std::string bytes;
  // Each symbol touches the number in its own row and those in the rows above and below, so a row
  // lost or repeated where two pieces meet changes the total. Only 29999 has no symbol near it,
  // which makes the total 0 + 1 + ... + 29998 = 449,955,001.
  for (int i = 0; i < 30000; ++i) bytes += std::to_string(i) + (i % 3 == 0 ? "*..\r\n" : "...\n");
  const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
  // The input is 268,890 bytes, so the sizes run from a single byte to more than the whole of it.
  const std::vector<std::vector<std::size_t>> pieceSizes = {{1}, {3, 1, 7}, {4096}, {1 << 20}};
  for (const auto& pieces : pieceSizes) {
    const Read read = readAll(bytes, pieces);
    EXPECT_EQ(read.failure, "") << pieces[0];
    EXPECT_EQ(read.total, expected) << pieces[0];
  }
}

TEST(ReadInput, TheFirstProblemInFileOrderIsReported) {
  const std::string line2 = "read ./inputs/day03_input: line 2 does not fit the 65536-byte line buffer";
  const std::string inputOutput = "read ./inputs/day03_input: input/output error";
  const std::string tooLong = "1*\n" + std::string(70000, '.') + "\n";
  // A row of 60,000 bytes, then one that never fits, cut short by the failure.
  const std::string longRows = std::string(60000, '.') + "\n" + std::string(90000, '.');
  struct Case {
    std::string bytes;
    std::vector<std::size_t> pieces;
    io::Failure end;
    std::string failure;
    const char* why;
  };
  // In `longRows` the second row starts at byte 60,001 and has shown itself too long after 125,537
  // bytes, in the third piece of 50,000. The failure comes only after all 150,001, so the row is
  // reported. The 60,000 bytes cut from `tooLong` hold just 59,997 of its second row, too few to
  // refuse it, so there the read error stands.
  const std::vector<Case> cases = {
      {"12*\n..\n", {3}, readError(EIO), inputOutput, "a failed read after rows that fit"},
      {"", {3}, readError(EISDIR), "read ./inputs/day03_input: is a directory", "a directory fails at once"},
      {tooLong, {1 << 20}, readError(EIO), line2, "a row that does not fit, then a failed read"},
      {tooLong.substr(0, 60000), {1 << 20}, readError(EIO), inputOutput, "the failure before the row shows"},
      {longRows, {50000}, readError(EIO), line2, "the bytes before the failure are walked first"},
      {longRows, {50000}, io::Failure::shrank(kPath), line2, "and before a file that shrank"},
      {"1*\n",
       {2},
       io::Failure::shrank(kPath),
       "read ./inputs/day03_input: file shrank while it was read",
       "a file that shrank is never summed"},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.bytes, c.pieces, c.end).failure, c.failure) << c.why;
}

TEST(ReadInput, TheBufferHoldsAtMostThreeRowsAndAPiece) {
  // Rows of the longest width and of one byte: the walk lets go of every row it is done with, so
  // what is handed over stays within the three rows it may keep, the bytes not yet handed over
  // and one piece, however long the input.
  for (const std::size_t width : {std::size_t{1}, std::size_t{140}, std::size_t{65534}}) {
    // The width leaves out the line feed. At width 140 each row adds its 7 once, and the 89,241
    // rows that pass 12 MiB sum to 624,687. At width 1 there is no symbol and the total is 0.
    const std::string row = (width >= 2 ? std::string(width - 2, '.') + "7*" : "7") + "\n";
    std::string bytes;
    while (bytes.size() < (std::size_t{12} << 20)) bytes += row;
    schema::Summation summation;
    const io::Take take = intake::takeInto(summation, kPath);
    std::size_t most = 0;
    const io::Failure failure = io::readInput(in_memory::reader(bytes, {100000, 1 << 20}),
                                              [&](const char* text, std::size_t available, bool atEnd) {
                                                // Noted at each handover before the walk sees the
                                                // bytes. The answer of `take` is passed back
                                                // unchanged, so the measuring does not alter the
                                                // run.
                                                most = std::max(most, available);
                                                return take(text, available, atEnd);
                                              });
    EXPECT_FALSE(failure.failed()) << width;
    EXPECT_EQ(summation.totalSum().decimal(), reference::totalOf(reference::splitRows(bytes).rows)) << width;
    // Four line buffers are 262,144 bytes. The bound has no term for the input's length, so a walk
    // that held on to finished rows would go over it as the input grows.
    EXPECT_LE(most, 4 * schema::kLineBuffer + io::kReadPiece) << width;
  }
}

TEST(ReadInput, AnEndlessRowStopsAtTheLimit) {
  std::size_t delivered = 0;
  // This source fills whatever is asked for and reports neither an end nor a failure. Its zero
  // bytes hold no line feed, so row 1 never finishes and only the refusal of that row can stop
  // readInput.
  const io::ReadSome zeros = [&delivered](char* into, std::size_t most) {
    std::fill_n(into, most, '\0');
    delivered += most;
    return io::Piece{most, {}};
  };
  schema::Summation summation;
  const io::Failure failure = io::readInput(zeros, intake::takeInto(summation, kPath));
  EXPECT_EQ(io::Message(failure).text(), "read ./inputs/day03_input: line 1 does not fit the 65536-byte line buffer");
  // Counts the bytes read, not those walked. 65,536 bytes are enough to refuse the row, and 2 MiB
  // leaves room for reading in larger pieces.
  EXPECT_LE(delivered, std::size_t{2} << 20);
}

}  // namespace
