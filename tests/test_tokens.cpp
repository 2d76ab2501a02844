#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "grids.h"
#include "in_memory.h"
#include "reference.h"
#include "schema/tokens.h"

namespace {

TEST(ByteClasses, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(schema::isDigit(byte), digit) << b;
    EXPECT_EQ(schema::isSymbolByte(byte), !digit && b != '.') << b;
  }
}

class Classify : public EveryKernel {};

TEST_P(Classify, EveryByteAtEveryPlaceOfAWord) {
  // Four blocks hold every byte once; turned 64 ways, they put every byte at every place. The
  // byte after the word is a line feed or not in turn, and in every fourth turn each carriage
  // return is followed by a line feed, so that a carriage return at every place ends a row.
  for (int turn = 0; turn < 512; ++turn) {
    const int block = turn % 4;
    char bytes[65];
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<char>(block * 64 + (i * 37 + turn / 8) % 64);
    bytes[64] = turn % 8 < 4 ? '\n' : '*';
    if (block == 0 && turn % 8 == 0) {
      for (int i = 0; i < 63; ++i) {
        if (bytes[i] == '\r') bytes[i + 1] = '\n';
      }
    }
    std::uint64_t digits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    GetParam().classify64(bytes, digits, symbols, lineFeeds);
    for (int i = 0; i < 64; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      const bool returnBeforeLineFeed = byte == '\r' && bytes[i + 1] == '\n';
      EXPECT_EQ((digits >> i) & 1, schema::isDigit(byte) ? 1U : 0U) << int{byte};
      EXPECT_EQ((symbols >> i) & 1, schema::isSymbolByte(byte) && byte != '\n' && !returnBeforeLineFeed ? 1U : 0U)
          << int{byte} << " at " << i << " before " << int{bytes[i + 1]};
      EXPECT_EQ((lineFeeds >> i) & 1, byte == '\n' ? 1U : 0U) << int{byte};
    }
  }
}

TEST_P(Classify, WithoutReturnsEveryByteAtEveryPlaceOfAWord) {
  // The classification for text without carriage returns, where a kernel has it: every byte at
  // every place as above, each carriage return a symbol byte whatever follows it, and whether the
  // word holds one told, with the one carriage return at every place or left out.
  const auto classify = GetParam().classifyWithoutReturns64;
  if (classify == nullptr) GTEST_SKIP() << "this kernel classifies every word for carriage returns";
  for (int turn = 0; turn < 512; ++turn) {
    const int block = turn % 4;
    char bytes[65];
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<char>(block * 64 + (i * 37 + turn / 8) % 64);
    bytes[64] = '\n';
    const bool dropReturn = block == 0 && turn % 8 == 0;
    if (dropReturn) {
      for (char& byte : bytes) byte = byte == '\r' ? '*' : byte;
    }
    std::uint64_t digits = 0;
    std::uint64_t symbols = 0;
    std::uint64_t lineFeeds = 0;
    EXPECT_EQ(classify(bytes, digits, symbols, lineFeeds), block == 0 && !dropReturn) << turn;
    for (int i = 0; i < 64; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      EXPECT_EQ((digits >> i) & 1, schema::isDigit(byte) ? 1U : 0U) << int{byte};
      EXPECT_EQ((symbols >> i) & 1, schema::isSymbolByte(byte) && byte != '\n' ? 1U : 0U) << int{byte} << " at " << i;
      EXPECT_EQ((lineFeeds >> i) & 1, byte == '\n' ? 1U : 0U) << int{byte};
    }
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Classify);

class Values : public EveryKernel {};

TEST_P(Values, EveryLengthAtEveryPlace) {
  // Numbers of one to twenty-five digits with random digits and leading zeros, at every offset
  // from the start of the text and across the 64-column words, against the reference model.
  std::mt19937_64 random(7);
  for (std::size_t digits = 1; digits <= 25; ++digits) {
    for (std::size_t before = 0; before < 70; before += 1 + random() % 3) {
      std::string number(digits, '0');
      for (char& c : number) c = static_cast<char>('0' + random() % (random() % 4 == 0 ? 1 : 10));
      const std::string row = std::string(before, '.') + number + "*" + std::string(random() % 70, '.');
      const std::vector<std::string> rows = {row, "."};
      ASSERT_EQ(in_memory::totalOf(rows, GetParam()), reference::totalOf(rows)) << row;
    }
  }
}

INSTANTIATE_FOR_EVERY_KERNEL(Values);

}  // namespace
