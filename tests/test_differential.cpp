// Random schemas of every byte kind and row shape, checked against the plain reference model.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "generator.h"
#include "in_memory.h"
#include "program.h"
#include "reference.h"

namespace {

// A random schema file: ragged and empty rows, runs of digits (now and then dozens long, with
// leading zeros), dots, symbol runs of punctuation, blanks, control and high bytes, carriage
// returns inside rows and before line feeds, and sometimes no final line feed. Half the symbol
// bytes come from a list of those nearest the other classes, half from every byte there is.
std::string randomSchema(std::mt19937_64& random) {
  static const std::string symbols = "*#+$/:@=%&-! \t\r\x01\x7F\x80\xC3\xA9\xFF";
  auto symbolByte = [&random] {
    if (random() % 2 == 0) return symbols[random() % symbols.size()];
    for (;;) {
      const auto byte = static_cast<char>(random() % 256);
      if (byte != '\n' && byte != '.' && (byte < '0' || byte > '9')) return byte;
    }
  };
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
        for (std::size_t i = 0; i < run; ++i) row += symbolByte();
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
    const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
    // All at once, and in random pieces: a row may arrive split anywhere, a carriage return
    // apart from its line feed.
    ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, expected) << "trial " << trial;
    ASSERT_EQ(in_memory::sum(bytes, GetParam(), 1 + random() % 64).total, expected) << "trial " << trial;
  }
}

TEST_P(Differential, RowsOfOneWidthMatchTheReferenceModel) {
  // Rows of one width, walked as one stream of bits: every width class, inputs longer than a
  // stretch of the stream, and now and then a row of another width, a row that ends in a carriage
  // return, or a last row without a line feed, where the walk must leave the stream and come back.
  std::mt19937_64 random(17);
  const std::string alphabet = "0123456789.......*#";
  for (const std::size_t width : {0, 1, 2, 3, 7, 31, 62, 63, 64, 65, 127, 128, 140, 200, 1000}) {
    for (int trial = 0; trial < 3; ++trial) {
      const std::size_t size = trial == 0 ? std::size_t{600000} : 5000 + random() % 20000;
      std::string bytes;
      while (bytes.size() < size) {
        std::string row(width, '.');
        for (char& c : row) c = alphabet[random() % alphabet.size()];
        const auto odd = random() % 400;
        if (odd == 0) row += '.';
        if (odd == 1 && !row.empty()) row.pop_back();
        bytes += row + (odd == 2 ? "\r\n" : "\n");
      }
      if (trial == 2) bytes += std::string(width, '7');
      const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
      ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, expected) << width << " " << trial;
      ASSERT_EQ(in_memory::sum(bytes, GetParam(), 1 + random() % 100000).total, expected) << width << " " << trial;
    }
  }
}

TEST_P(Differential, NarrowRowsMatchTheReferenceModel) {
  // Stretches of rows of at most 64 bytes with their line feeds, which a kernel may mark all at
  // once, of every length from one row to more than a chunk, between rows just too wide for that
  // (64 bytes and a line feed, 63 and a carriage return) and wider ones, so that a chunk meets a
  // wider row early, late, or not at all; sometimes with no final line feed.
  std::mt19937_64 random(64);
  const std::string alphabet = "0123456789012345.....*#*";
  auto row = [&](std::size_t width, bool carriageReturn) {
    std::string bytes(width, '.');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    return bytes + (carriageReturn ? "\r\n" : "\n");
  };
  for (int trial = 0; trial < 40; ++trial) {
    std::string bytes;
    for (int stretch = 0; stretch < 6; ++stretch) {
      const std::size_t lengths[] = {1, 2, 3, 60, 600, 5000, 12000};
      const std::size_t rows = lengths[random() % 7];
      for (std::size_t r = 0; r < rows; ++r) {
        const bool carriageReturn = random() % 8 == 0;
        const std::size_t widest = carriageReturn ? 62 : 63;
        bytes += row(random() % 4 == 0 ? widest - random() % 2 : random() % (widest + 1), carriageReturn);
      }
      for (std::size_t wide = random() % 3; wide > 0; --wide) {
        const auto kind = random() % 3;
        bytes += kind == 0 ? row(64, false) : kind == 1 ? row(63, true) : row(65 + random() % 200, false);
      }
    }
    if (random() % 3 == 0) bytes.pop_back();
    if (random() % 5 == 0) bytes += row(random() % 2 == 0 ? 10 : 100, false).substr(0, 50 + random() % 50);
    const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
    ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, expected) << "trial " << trial;
    ASSERT_EQ(in_memory::sum(bytes, GetParam(), 1 + random() % 100000).total, expected) << "trial " << trial;
  }
}

TEST_P(Differential, RowsOfAtMostOneByteMatchTheReferenceModel) {
  // Stretches of rows of no byte or one (a digit, a symbol, a dot or a carriage return), of every
  // length from a few rows to more than a chunk; in half of them one longer row (two bytes, or
  // one and a carriage return), often across a word boundary; sometimes no final line feed.
  std::mt19937_64 random(1);
  const std::string alphabet = "0123456789*#.\r";
  const std::string longer[] = {"12", "1*", "*1", "1\r", "..", "*#"};
  for (int trial = 0; trial < 60; ++trial) {
    std::string bytes;
    const std::size_t rows = trial < 20 ? 1 + random() % 200 : 1000 + random() % 400000;
    const std::size_t longerAt = trial % 2 == 0 ? random() % rows : rows;  // the row before which it comes
    for (std::size_t r = 0; r < rows; ++r) {
      if (r == longerAt) {
        // Half of the time across a word boundary, between rows of a symbol.
        if (random() % 2 == 0) {
          while (bytes.size() % 64 != 61) bytes += '\n';
          bytes += "*\n" + longer[random() % 6] + "\n*\n";
        } else {
          bytes += longer[random() % 6] + "\n";
        }
      }
      if (random() % 3 != 0) bytes += alphabet[random() % alphabet.size()];
      bytes += '\n';
    }
    if (random() % 3 == 0) bytes.pop_back();
    const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
    ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, expected) << "trial " << trial;
    ASSERT_EQ(in_memory::sum(bytes, GetParam(), 1 + random() % 100000).total, expected) << "trial " << trial;
  }
  // A last row of one digit, with no line feed, at every byte of a word: its end is the byte after
  // the text.
  for (std::size_t size = 120; size <= 136; ++size) {
    const std::string bytes = std::string(size - 3, '\n') + "*\n1";
    ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, "1") << size;
  }
}

TEST_P(Differential, RaggedRowsOfAFewWordsMatchTheReferenceModel) {
  // Rows of every length from just past one word to several, each beside rows of other lengths,
  // beginning at every bit of a word: numbers that end their row (its last column near the row
  // below, which may go on past it), and runs of digits through whole words.
  std::mt19937_64 random(448);
  const std::string alphabet = "0123456789.........*#";
  for (int trial = 0; trial < 20; ++trial) {
    std::string bytes;
    while (bytes.size() < 400000) {
      const std::size_t length = 50 + random() % 560;
      std::string row(length, '.');
      for (char& c : row) c = alphabet[random() % alphabet.size()];
      if (random() % 2 == 0) row.replace(length - 3, 3, "987");
      if (length > 80 && random() % 8 == 0) row.replace(random() % (length - 70), 70, std::string(70, '5'));
      bytes += row + (random() % 16 == 0 ? "\r\n" : "\n");
    }
    const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
    ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, expected) << "trial " << trial;
  }
}

TEST_P(Differential, RowShapesMatchTheReferenceModel) {
  // The row shapes that make the walk change paths often, and the usual ones, each longer than
  // the walk's chunks of rows and of bytes, all at once and in random pieces.
  struct Shape {
    bench::Kind kind;
    std::uint32_t width;
  };
  const std::vector<Shape> shapes = {
      {bench::Kind::Twins, 1},       {bench::Kind::Gaps, 1},     {bench::Kind::Turns, 5},    {bench::Kind::Turns, 62},
      {bench::Kind::Ragged, 11},     {bench::Kind::Ragged, 200}, {bench::Kind::Returns, 64}, {bench::Kind::Steps, 64},
      {bench::Kind::Steps, 128},     {bench::Kind::Wild, 140},   {bench::Kind::Dense, 140},  {bench::Kind::Large, 65},
      {bench::Kind::Counted, 65534},
  };
  std::mt19937_64 random(29);
  for (const Shape& shape : shapes) {
    std::string bytes;
    bench::generate(shape.kind, 700000, shape.width, 1 + random() % 1000, bytes);
    const std::string expected = reference::totalOf(reference::splitRows(bytes).rows);
    const auto why = std::to_string(static_cast<int>(shape.kind)) + " " + std::to_string(shape.width);
    ASSERT_EQ(in_memory::sum(bytes, GetParam()).total, expected) << why;
    ASSERT_EQ(in_memory::sum(bytes, GetParam(), 1 + random() % 300000).total, expected) << why;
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
