#pragma once

// The values of the counted numbers of a word, written once over lanes of numbers: four numbers at
// a time, a 64-bit lane each, with no branch on a number, and the short ones weighted digit by
// digit. A target offers the lanes over its registers (schema/avx2_numbers.h,
// schema/neon_numbers.h) and the portable form below offers them in plain code, so that the
// algorithm (LaneSums, the value hooks of schema/values.h) runs in the tests on every machine.
//
// What lanes of numbers offer:
// - Values, four 64-bit lanes: none(); a + b, lane by lane; keep(a, lanes), a's lanes whose bits
//   (0 to 3) are set in `lanes`, the others 0; sum(a), the lanes added;
// - eightBytesEndingAt(p, columns): lane k holds the eight bytes that end at p[columns[k]], the
//   first of them in its lowest byte;
// - trailingValues(bytes, full): lane k the value of the digits that end lane k of `bytes`, after
//   its last byte that is not a digit (none where its last byte is not one); `full` gets the bits
//   of the lanes that are all digits, whose numbers may have more; fourOrMoreValues(bytes, full),
//   the same for the lanes whose last four bytes are digits, and anything for the others;
// - Shorts, sums of weighted digits: noShorts(); addWeighted(shorts, p, ones, tens, hundreds), the
//   digits of the 64 bytes at p (each byte & 0x0F) whose bits are set in ones, tens or hundreds
//   (no bit in two of them), times 1, 10 or 100, added to `shorts`; sum(shorts), all of them.
//
// Like the rest of the walk, the lanes are in an unnamed namespace and the algorithm's members are
// static, so that each kernel file keeps its own copy.

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "schema/tokens.h"
#include "schema/total.h"
#include "schema/values.h"

namespace schema::walk {

// What lanes of numbers offer, as listed above.
template <class Lanes>
concept NumberLanes = requires(const typename Lanes::Values a, const typename Lanes::Shorts s, const char* p,
                               const std::size_t (&columns)[4], std::uint64_t bits, unsigned lanes, unsigned& full) {
  { Lanes::none() } -> std::same_as<typename Lanes::Values>;
  { a + a } -> std::same_as<typename Lanes::Values>;
  { Lanes::keep(a, lanes) } -> std::same_as<typename Lanes::Values>;
  { Lanes::sum(a) } -> std::same_as<std::uint64_t>;
  { Lanes::eightBytesEndingAt(p, columns) } -> std::same_as<typename Lanes::Values>;
  { Lanes::trailingValues(a, full) } -> std::same_as<typename Lanes::Values>;
  { Lanes::fourOrMoreValues(a, full) } -> std::same_as<typename Lanes::Values>;
  { Lanes::noShorts() } -> std::same_as<typename Lanes::Shorts>;
  { Lanes::addWeighted(s, p, bits, bits, bits) } -> std::same_as<typename Lanes::Shorts>;
  { Lanes::sum(s) } -> std::same_as<std::uint64_t>;
};

namespace {

struct PortableNumberLanes {
  struct Values {
    std::uint64_t lanes[4];

    friend Values operator+(const Values& a, const Values& b) {
      return {{a.lanes[0] + b.lanes[0], a.lanes[1] + b.lanes[1], a.lanes[2] + b.lanes[2], a.lanes[3] + b.lanes[3]}};
    }
  };
  struct Shorts {
    std::uint64_t total;
  };

  static Values none() { return {}; }
  static Values keep(const Values& a, unsigned lanes) {
    Values kept{};
    for (std::size_t k = 0; k < 4; ++k) kept.lanes[k] = ((lanes >> k) & 1) != 0 ? a.lanes[k] : 0;
    return kept;
  }
  static std::uint64_t sum(const Values& a) { return a.lanes[0] + a.lanes[1] + a.lanes[2] + a.lanes[3]; }

  static Values eightBytesEndingAt(const char* p, const std::size_t (&columns)[4]) {
    Values bytes{};
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(p[columns[k] - 7 + i]);
        bytes.lanes[k] |= std::uint64_t{byte} << (8 * i);
      }
    }
    return bytes;
  }

  static Values fourOrMoreValues(const Values& bytes, unsigned& full) { return trailingValues(bytes, full); }
  static Values trailingValues(const Values& bytes, unsigned& full) {
    Values values{};
    full = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t place = 1;
      std::size_t i = 8;
      for (; i > 0; --i, place *= 10) {
        const auto byte = static_cast<unsigned char>(bytes.lanes[k] >> (8 * (i - 1)));
        if (!isDigit(byte)) break;
        values.lanes[k] += (byte - std::uint64_t{'0'}) * place;
      }
      if (i == 0) full |= 1U << k;
    }
    return values;
  }

  static Shorts noShorts() { return {}; }
  static Shorts addWeighted(Shorts shorts, const char* p, std::uint64_t ones, std::uint64_t tens,
                            std::uint64_t hundreds) {
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint64_t digit = static_cast<unsigned char>(p[i]) & 0x0FU;
      if (((ones >> i) & 1) != 0) shorts.total += digit;
      if (((tens >> i) & 1) != 0) shorts.total += 10 * digit;
      if (((hundreds >> i) & 1) != 0) shorts.total += 100 * digit;
    }
    return shorts;
  }
  static std::uint64_t sum(const Shorts& shorts) { return shorts.total; }
};

}  // namespace

// The value hooks of schema/values.h (KeepsSums) over lanes of numbers: a target takes them by
// deriving from LaneSums over its lanes.
template <NumberLanes Lanes>
struct LaneSums {
  using Values = typename Lanes::Values;

  // The sums of a chunk, kept in registers: the short numbers' weighted digits; the longer ones
  // split at 10^8 into their last eight digits and the eight before them; and, in a plain word,
  // the digits before the last sixteen of the numbers of 17 to 19 digits.
  struct Sums {
    typename Lanes::Shorts shorts = Lanes::noShorts();
    Values lows = Lanes::none();
    Values highs = Lanes::none();
    std::uint64_t tops = 0;
  };

  static void addSums(const Sums& sums, Total& total) {
    total.add(Lanes::sum(sums.shorts) + Lanes::sum(sums.lows));
    total.addProduct(Lanes::sum(sums.highs), 100000000);
    total.addProduct(sums.tops * 100000000, 100000000);
  }

  // The digits of the counted numbers of one to three digits, weighted by their places.
  static void weighDigits64(const char* p, std::uint64_t ones, std::uint64_t tens, std::uint64_t hundreds, Sums& sums) {
    sums.shorts = Lanes::addWeighted(sums.shorts, p, ones, tens, hundreds);
  }

  // Adds to `sums` the counted numbers of up to 19 digits whose last digits are the bits of
  // `lastDigits`, among the 64 bytes at p, before which `readable` bytes (up to 64) may be read;
  // the walk gives it the numbers of four digits or more, and those of nine or more in
  // `longDigits`. The last digits of numbers of 20 digits or more, and of those too near the
  // start of the text for 16 bytes to be read, are left in `unvalued`. Four numbers at a time:
  // the eight bytes ending at each last digit, valued as up to eight digits; for the long ones
  // the eight before them too, and past sixteen digits (rare) the few before those on their own.
  // In a word of eight numbers or fewer every number is taken as a long one: most words of
  // 4-9-digit numbers hold one of nine digits or more, at random, where a branch on it would often
  // be mispredicted, while how many numbers a word holds stays alike from word to word.
  // The sums stay in registers through the loops, which call nothing; it is inlined in both
  // copies of the values loop (addCounted) for them to stay there through that loop too.
  [[gnu::always_inline]] static void sumCounted64(const char* p, std::size_t readable, std::uint64_t lastDigits,
                                                  std::uint64_t longDigits, std::uint64_t& unvalued, Sums& sums) {
    unvalued = readable >= 15 ? 0 : lastDigits & ((std::uint64_t{1} << (15 - readable)) - 1);
    lastDigits &= ~unvalued;
    longDigits = __builtin_popcountll(lastDigits) <= 8 ? lastDigits : longDigits & lastDigits;
    Values lows = sums.lows;
    Values highs = sums.highs;
    std::size_t columns[4];
    unsigned full = 0;
    for (std::uint64_t left = lastDigits & ~longDigits; left != 0;) {
      const unsigned valid = nextColumns(left, columns);
      lows = lows + Lanes::keep(Lanes::fourOrMoreValues(Lanes::eightBytesEndingAt(p, columns), full), valid);
    }
    for (std::uint64_t left = longDigits; left != 0;) {
      const unsigned valid = nextColumns(left, columns);
      const Values low = Lanes::fourOrMoreValues(Lanes::eightBytesEndingAt(p, columns), full);
      unsigned sixteen = 0;  // the lanes of numbers of sixteen digits or more
      const Values high = Lanes::trailingValues(Lanes::eightBytesEndingAt(p - 8, columns), sixteen);
      unsigned valued = valid;
      const unsigned highLanes = valid & full;  // the numbers of eight digits or more
      for (sixteen &= highLanes; sixteen != 0; sixteen &= sixteen - 1) {
        const auto lane = static_cast<std::size_t>(__builtin_ctz(sixteen));
        const std::uint64_t top = topDigits(p, columns[lane], readable);
        if (top == kTooLong) {
          valued &= ~(1U << lane);
          unvalued |= std::uint64_t{1} << columns[lane];
        } else {
          sums.tops += top;
        }
      }
      lows = lows + Lanes::keep(low, valued);
      highs = highs + Lanes::keep(high, valued & highLanes);
    }
    sums.lows = lows;
    sums.highs = highs;
  }

 private:
  // The columns of the next four bits of `left`, which it clears, and the lanes they fill; past
  // its last bit, column 63 (the bit or'ed in stands for it), whose lane is left out.
  static unsigned nextColumns(std::uint64_t& left, std::size_t (&columns)[4]) {
    const auto count = static_cast<unsigned>(__builtin_popcountll(left));
    for (std::size_t& column : columns) {
      column = static_cast<std::size_t>(__builtin_ctzll(left | (std::uint64_t{1} << 63)));
      left &= left - 1;
    }
    return count >= 4 ? 0xF : (1U << count) - 1;
  }

  // The digits before the last sixteen of the number whose last digit is at `column` of p, with
  // `readable` bytes before p, as a value; kTooLong where there are more than three of them, a
  // number of 20 digits or more, which is read on its own.
  static constexpr std::uint64_t kTooLong = ~std::uint64_t{0};
  static std::uint64_t topDigits(const char* p, std::size_t column, std::size_t readable) {
    std::uint64_t top = 0;
    std::uint64_t place = 1;
    for (std::size_t back = 16; back <= column + readable; ++back, place *= 10) {
      const char digit = *(p + static_cast<std::ptrdiff_t>(column) - static_cast<std::ptrdiff_t>(back));
      if (!isDigit(static_cast<unsigned char>(digit))) break;
      if (place == 1000) return kTooLong;
      top += static_cast<std::uint64_t>(digit - '0') * place;
    }
    return top;
  }
};

}  // namespace schema::walk
