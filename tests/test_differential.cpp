// Random schemas of every byte kind, checked against the plain reference model.

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "io/input.h"
#include "kernels.h"
#include "program.h"
#include "reference.h"
#include "schema/summation.h"
#include "schema/tokens.h"

namespace {

// A random schema file: ragged and empty rows, runs of digits (now and then dozens long, with
// leading zeros), dots, symbol runs of punctuation, blanks, control and high bytes, carriage
// returns inside rows and before line feeds, and sometimes no final line feed.
std::string randomSchema(std::mt19937_64& random) {
  static const std::string symbols = "*#+$/@=%&-! \t\r\x01\x7F\x80\xC3\xA9\xFF";
  std::string bytes;
  const std::size_t rows = random() % 12;
  const std::size_t width = 1 + random() % 150;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t length = random() % 8 == 0 ? random() % (2 * width + 1) : width;
    std::string row;
    while (row.size() < length) {
      const auto kind = random() % 10;
      std::size_t run = 1 + random() % 4;
      if (kind < 3) {
        if (random() % 30 == 0) run = 10 + random() % 40;
        for (std::size_t i = 0; i < run; ++i) row += static_cast<char>('0' + random() % 10);
      } else if (kind < 8) {
        row.append(run, '.');
      } else {
        for (std::size_t i = 0; i < run; ++i) row += symbols[random() % symbols.size()];
      }
    }
    row.resize(length);
    bytes += row;
    if (r + 1 < rows || random() % 3 != 0) bytes += random() % 4 == 0 ? "\r\n" : "\n";
  }
  return bytes;
}

class Differential : public EveryKernel {};

TEST_P(Differential, RandomSchemasMatchTheReferenceModel) {
  std::mt19937_64 random(20261220);
  for (int trial = 0; trial < 5000; ++trial) {
    const std::string bytes = randomSchema(random);
    const reference::Rows expected = reference::splitRows(bytes);

    // Through the reader, in random piece sizes, a carriage return often split from its line feed.
    io::Input input;
    std::size_t at = 0;
    const std::size_t piece = 1 + random() % 64;
    const io::ReadSome pieces = [&](char* into, std::size_t most) -> long {
      const std::size_t size = std::min({piece, most, bytes.size() - at});
      std::copy_n(bytes.data() + at, size, into);
      at += size;
      return static_cast<long>(size);
    };
    ASSERT_EQ(io::readRows(pieces, random() % 2 == 0 ? bytes.size() : 0, "input", input), "");
    const std::vector<std::string> rows(input.lines.begin(), input.lines.end());
    ASSERT_EQ(rows, expected.rows) << "trial " << trial;

    // The rows as the reader hands them over, views of one buffer, and as separate strings.
    const std::string expectedTotal = reference::totalOf(expected.rows);
    const std::span<const schema::Row> lines = input.lines;
    const schema::Numbers numbers = schema::buildNumbers(lines, GetParam());
    ASSERT_EQ(schema::sumAdjacent(lines, numbers, GetParam()).decimal(), expectedTotal) << "trial " << trial;
    ASSERT_EQ(totalWith(rows, GetParam()), expectedTotal) << "trial " << trial;
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Differential);

TEST(Differential, TheProgramMatchesTheReferenceModel) {
  // Fewer, since each is a whole process, and wider, so that rows span several mask words.
  std::mt19937_64 random(3);
  for (int trial = 0; trial < 40; ++trial) {
    std::string bytes;
    for (int part = 0; part < 8; ++part) bytes += randomSchema(random) + "\n";
    const reference::Run expected = reference::runOn(bytes);
    const program::Result got = program::runOn(bytes);
    ASSERT_EQ(got.out, expected.out) << "trial " << trial;
    ASSERT_EQ(got.err, expected.err) << "trial " << trial;
    ASSERT_EQ(got.status, expected.status) << "trial " << trial;
  }
}

}  // namespace
