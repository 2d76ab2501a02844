#pragma once

// The values of the counted numbers of a word, written once over wide lanes of numbers: eight
// numbers at a time, a 64-bit lane each, their bytes picked out of the text around the word by
// their columns. A target whose byte permutes reach across 128 bytes and which can compress a
// word's columns by a mask (AVX-512's VBMI) picks eight numbers' bytes with a few instructions, so
// this wins there over the four 8-byte loads of schema/number_lanes.h. The target offers the
// lanes over its registers (schema/avx512_numbers.h) and the portable form below offers them in
// plain code, so that the algorithm (WideLaneSums) runs in the tests on every machine.
//
// What wide lanes of numbers offer:
// - Values, eight 64-bit lanes: none(); a + b, lane by lane; add(a, lanes, b), a plus b in the
//   lanes whose bits (0 to 7) are set in `lanes`, a in the others; timesTenToEight(a), each lane
//   times 10^8, for lanes below 2^32; sum(a), the lanes added; store(a, lanes), the lanes written
//   out;
// - Text, the 64 bytes at p and the 64 before them: text(p, readable), where only `readable` (up
//   to 64) bytes before p may be read, the others taken as zeros;
// - Ends, the columns of a mask's bits in order: ends(lastDigits), columns past the last being 0;
// - eightBytesBefore(text, ends, first, back): lane k holds the eight bytes that end `back` bytes
//   before p[ends[first + k]], the first of them in its lowest byte;
// - trailingValues(bytes, full, overThree): lane k the value of the digits that end lane k of
//   `bytes`, after its last byte that is not a digit; `full` gets the bits of the lanes that are
//   all digits, `overThree` those of the lanes that end in more than three;
// - Shorts, sums of weighted digits, as in schema/number_lanes.h: noShorts();
//   addWeighted(shorts, p, ones, tens, hundreds); sum(shorts).
//
// Like the rest of the walk, the lanes are in an unnamed namespace and the algorithm's members are
// static, so that each kernel file keeps its own copy.

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "schema/number_lanes.h"
#include "schema/tokens.h"
#include "schema/total.h"

namespace schema::walk {

// What wide lanes of numbers offer, as listed above.
template <class Lanes>
concept WideNumberLanes = requires(const typename Lanes::Values a, const typename Lanes::Text text,
                                   const typename Lanes::Ends ends, const typename Lanes::Shorts s, const char* p,
                                   std::size_t count, std::uint64_t bits, unsigned lanes, unsigned& full,
                                   std::uint64_t (&stored)[8]) {
  { Lanes::none() } -> std::same_as<typename Lanes::Values>;
  { a + a } -> std::same_as<typename Lanes::Values>;
  { Lanes::add(a, lanes, a) } -> std::same_as<typename Lanes::Values>;
  { Lanes::timesTenToEight(a) } -> std::same_as<typename Lanes::Values>;
  { Lanes::sum(a) } -> std::same_as<std::uint64_t>;
  Lanes::store(a, stored);
  { Lanes::text(p, count) } -> std::same_as<typename Lanes::Text>;
  { Lanes::ends(bits) } -> std::same_as<typename Lanes::Ends>;
  { Lanes::eightBytesBefore(text, ends, count, count) } -> std::same_as<typename Lanes::Values>;
  { Lanes::trailingValues(a, full, full) } -> std::same_as<typename Lanes::Values>;
  { Lanes::noShorts() } -> std::same_as<typename Lanes::Shorts>;
  { Lanes::addWeighted(s, p, bits, bits, bits) } -> std::same_as<typename Lanes::Shorts>;
  { Lanes::sum(s) } -> std::same_as<std::uint64_t>;
};

namespace {

struct PortableWideNumberLanes {
  struct Values {
    std::uint64_t lanes[8];

    friend Values operator+(const Values& a, const Values& b) {
      Values sum{};
      for (std::size_t k = 0; k < 8; ++k) sum.lanes[k] = a.lanes[k] + b.lanes[k];
      return sum;
    }
  };
  struct Text {
    unsigned char bytes[128];
  };
  struct Ends {
    std::uint8_t columns[64];
  };
  using Shorts = PortableNumberLanes::Shorts;

  static Values none() { return {}; }
  static Values add(const Values& a, unsigned lanes, const Values& b) {
    Values sum = a;
    for (std::size_t k = 0; k < 8; ++k) {
      if (((lanes >> k) & 1) != 0) sum.lanes[k] += b.lanes[k];
    }
    return sum;
  }
  static Values timesTenToEight(const Values& a) {
    Values product{};
    for (std::size_t k = 0; k < 8; ++k) product.lanes[k] = a.lanes[k] * 100000000;
    return product;
  }
  static std::uint64_t sum(const Values& a) {
    std::uint64_t total = 0;
    for (const std::uint64_t lane : a.lanes) total += lane;
    return total;
  }
  static void store(const Values& a, std::uint64_t (&lanes)[8]) {
    for (std::size_t k = 0; k < 8; ++k) lanes[k] = a.lanes[k];
  }

  static Text text(const char* p, std::size_t readable) {
    Text text{};
    for (std::size_t i = 64 - readable; i < 128; ++i) {
      text.bytes[i] = static_cast<unsigned char>(*(p + static_cast<std::ptrdiff_t>(i) - 64));
    }
    return text;
  }
  static Ends ends(std::uint64_t lastDigits) {
    Ends ends{};
    for (std::size_t k = 0; lastDigits != 0; ++k, lastDigits &= lastDigits - 1) {
      ends.columns[k] = static_cast<std::uint8_t>(__builtin_ctzll(lastDigits));
    }
    return ends;
  }
  static Values eightBytesBefore(const Text& text, const Ends& ends, std::size_t first, std::size_t back) {
    Values bytes{};
    for (std::size_t k = 0; k < 8; ++k) {
      for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = 64 + ends.columns[first + k] - back - 7 + i;
        bytes.lanes[k] |= std::uint64_t{text.bytes[at]} << (8 * i);
      }
    }
    return bytes;
  }

  static Values trailingValues(const Values& bytes, unsigned& full, unsigned& overThree) {
    Values values{};
    full = 0;
    overThree = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      std::uint64_t place = 1;
      std::size_t digits = 0;
      for (; digits < 8; ++digits, place *= 10) {
        const auto byte = static_cast<unsigned char>(bytes.lanes[k] >> (8 * (7 - digits)));
        if (!isDigit(byte)) break;
        values.lanes[k] += (byte - std::uint64_t{'0'}) * place;
      }
      if (digits == 8) full |= 1U << k;
      if (digits > 3) overThree |= 1U << k;
    }
    return values;
  }

  static Shorts noShorts() { return PortableNumberLanes::noShorts(); }
  static Shorts addWeighted(Shorts shorts, const char* p, std::uint64_t ones, std::uint64_t tens,
                            std::uint64_t hundreds) {
    return PortableNumberLanes::addWeighted(shorts, p, ones, tens, hundreds);
  }
  static std::uint64_t sum(const Shorts& shorts) { return PortableNumberLanes::sum(shorts); }
};

}  // namespace

// The value hooks of schema/values.h (KeepsSums) over wide lanes of numbers: a target takes them
// by deriving from WideLaneSums over its lanes.
template <WideNumberLanes Lanes>
struct WideLaneSums {
  using Values = typename Lanes::Values;

  // The sums of a chunk, kept in registers: the short numbers' weighted digits; the numbers of up
  // to 15 digits (each below 10^15, at most 8,192 of them a lane in a chunk: below 2^63), with the
  // last eight digits of the longer ones; and of those the value of their digits before the last
  // eight (below 10^11), lanes of their own.
  struct Sums {
    typename Lanes::Shorts shorts = Lanes::noShorts();
    Values longs = Lanes::none();
    Values highs = Lanes::none();
  };

  static void addSums(const Sums& sums, Total& total) {
    total.add(Lanes::sum(sums.shorts));
    // Eight lanes of up to 2^63 each could overflow a 64-bit sum: they go to the total one by one.
    std::uint64_t lanes[8];
    Lanes::store(sums.longs, lanes);
    for (const std::uint64_t lane : lanes) total.add(lane);
    total.addProduct(Lanes::sum(sums.highs), 100000000);
  }

  // The digits of the counted numbers of one to three digits, weighted by their places.
  static void weighDigits64(const char* p, std::uint64_t ones, std::uint64_t tens, std::uint64_t hundreds, Sums& sums) {
    sums.shorts = Lanes::addWeighted(sums.shorts, p, ones, tens, hundreds);
  }

  // Adds to `sums` the counted numbers of up to 19 digits whose last digits are the bits of
  // `lastDigits`, among the 64 bytes at p, before which `readable` bytes (up to 64) may be read;
  // the walk gives it the numbers of four digits or more. The last digits of longer numbers are
  // left in `unvalued`. Eight numbers at a time: the eight bytes ending at each number's last
  // digit, then the eight before those (below), and where those are all digits too, the eight
  // before those again, so that `longDigits` is not needed.
  static void sumCounted64(const char* p, std::size_t readable, std::uint64_t lastDigits, std::uint64_t /*longDigits*/,
                           std::uint64_t& unvalued, Sums& sums) {
    unvalued = 0;
    const typename Lanes::Text text = Lanes::text(p, readable);
    const typename Lanes::Ends ends = Lanes::ends(lastDigits);
    const auto count = static_cast<std::size_t>(__builtin_popcountll(lastDigits));
    std::uint64_t longLanes = 0;  // the numbers of 20 digits or more, by their order in the word
    for (std::size_t first = 0; first < count; first += 8) {
      const unsigned inGroup = count - first >= 8 ? 0xFF : (1U << (count - first)) - 1;
      unsigned full;
      unsigned overThree;
      Values values = Lanes::trailingValues(Lanes::eightBytesBefore(text, ends, first, 0), full, overThree);
      const unsigned eightOrMore = inGroup & full;
      unsigned sixteenOrMore = 0;
      unsigned overNineteen = 0;
      // The eight bytes before the last eight are read for every number of a word of eight or
      // fewer, and in a word of more only where one has eight digits: most words of 4-9-digit
      // numbers hold one of eight digits or more, at random, where a branch on it would often be
      // mispredicted, while how many numbers a word holds stays alike from word to word.
      if ((count <= 8 ? inGroup : eightOrMore) != 0) {
        const Values middle = Lanes::trailingValues(Lanes::eightBytesBefore(text, ends, first, 8), full, overThree);
        sixteenOrMore = eightOrMore & full;
        if (sixteenOrMore != 0) {
          // Sixteen digits or more: the digits before those, three at most, and the value of all
          // but the last eight kept apart.
          const Values top = Lanes::trailingValues(Lanes::eightBytesBefore(text, ends, first, 16), full, overThree);
          overNineteen = sixteenOrMore & overThree;
          const unsigned valued = sixteenOrMore & ~overNineteen;
          sums.highs = Lanes::add(sums.highs, valued, Lanes::timesTenToEight(top) + middle);
          sums.longs = Lanes::add(sums.longs, valued, values);
        }
        values = Lanes::add(values, eightOrMore, Lanes::timesTenToEight(middle));
      }
      sums.longs = Lanes::add(sums.longs, inGroup & ~sixteenOrMore, values);
      longLanes |= std::uint64_t{overNineteen} << first;
    }
    // The numbers of 20 digits or more, rare, back from their order to their columns.
    for (std::uint64_t left = lastDigits; longLanes != 0; left &= left - 1, longLanes >>= 1) {
      if ((longLanes & 1) != 0) unvalued |= left & -left;
    }
  }
};

}  // namespace schema::walk
