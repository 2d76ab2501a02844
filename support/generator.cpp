/*
 * Builds reproducible inputs whose rows of digits, dots and symbols take a chosen shape.
 * generate() limits the width, then has a builder fill one reused row buffer and appends it with
 * its line ending until the output is large enough. Most builders append past the wanted length
 * and cut back. One random stream serves a whole call, so an added, dropped or reordered draw
 * changes the bytes that follow.
 */
#include "generator.h"

#include <algorithm>
#include <utility>

namespace bench {

namespace {

// A small fast generator (SplitMix64): gigabytes of schema should not wait on the random numbers.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number below `bound`.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>((next() >> 32) * bound >> 32); }

 private:
  // The step added to it is odd, so the state passes through all 2^64 values before it repeats,
  // whatever the seed.
  std::uint64_t state_;
};

constexpr std::string_view kSymbols = "*#+$/@=%&-";

void appendNumber(Random& random, std::uint32_t digits, std::string& row) {
  row += static_cast<char>('1' + random.below(9));
  for (std::uint32_t i = 1; i < digits; ++i) row += static_cast<char>('0' + random.below(10));
}

// Numbers get fewestDigits to fewestDigits + digitChoices - 1 digits: 4 and 6 give 4 to 9.
void typicalRow(Random& random, std::uint32_t width, std::uint32_t fewestDigits, std::uint32_t digitChoices,
                std::string& row) {
  // Per step: a number with its dot, a symbol, or a dot; chosen to give about 9 numbers and
  // 5 symbols per 140 columns.
  while (row.size() < width) {
    // With 1 to 3 digits, 126 steps add on average 9 numbers of 3 bytes with their dots, 5 symbols
    // and 112 dots: 144 bytes.
    const std::uint32_t pick = random.below(126);
    if (pick < 9) {
      appendNumber(random, fewestDigits + random.below(digitChoices), row);
      row += '.';
    } else if (pick < 14) {
      row += kSymbols[random.below(kSymbols.size())];
    } else {
      row += '.';
    }
  }
  // The last number can be cut short: "...." and then "123." at width 5 leave "....1".
  row.resize(width);
}

void denseRow(Random& random, std::uint32_t width, std::string& row) {
  // 1-3 digits, then 2-3 bytes of dots and symbols: a number every 4.5 bytes.
  while (row.size() < width) {
    appendNumber(random, 1 + random.below(3), row);
    for (std::uint32_t gap = 2 + random.below(2); gap > 0; --gap) {
      row += random.below(3) == 0 ? kSymbols[random.below(kSymbols.size())] : '.';
    }
  }
  row.resize(width);
}

void wildRow(Random& random, std::uint32_t width, std::string& row) {
  // '/' and ':' are the bytes next to '0' and '9', which a digit test off by one would take. A
  // line feed must stay out, as it would split the row.
  static constexpr std::string_view kOdd = "*#+$/:@=%&-! \t\r\x01\x7F\x80\xC3\xA9\xFF";
  const std::uint32_t pick = random.below(16);
  // At width 100, one row in 16 is empty, one has 0 to 300 bytes and the others have 50 to 150.
  const std::uint32_t length = pick == 0   ? 0
                               : pick == 1 ? random.below(width * 3 + 1)
                                           : width / 2 + random.below(width + 1);
  while (row.size() < length) {
    const std::uint32_t kind = random.below(10);
    std::uint32_t run = 1 + random.below(4);
    if (kind < 3) {
      if (random.below(40) == 0) run = 10 + random.below(60);
      for (std::uint32_t i = 0; i < run; ++i) row += static_cast<char>('0' + random.below(10));
    } else if (kind < 7) {
      row.append(run, '.');
    } else {
      for (std::uint32_t i = 0; i < run; ++i) row += kOdd[random.below(kOdd.size())];
    }
  }
  row.resize(length);
  // Added after the cut, so it comes on top of the length, and an empty row can become a lone
  // carriage return.
  if (random.below(4) == 0) row += '\r';
}

void countedRow(std::uint32_t width, std::string& row) {
  while (row.size() < width) row += "70000*";
  row.resize(width);
}

}  // namespace

bool parseKind(std::string_view text, Kind& kind) {
  static constexpr std::pair<std::string_view, Kind> kNames[] = {
      {"typical", Kind::Typical}, {"dense", Kind::Dense},     {"wild", Kind::Wild},   {"large", Kind::Large},
      {"counted", Kind::Counted}, {"twins", Kind::Twins},     {"gaps", Kind::Gaps},   {"turns", Kind::Turns},
      {"ragged", Kind::Ragged},   {"returns", Kind::Returns}, {"steps", Kind::Steps},
  };
  for (const auto& [name, named] : kNames) {
    if (text == name) {
      kind = named;
      return true;
    }
  }
  return false;
}

void generate(Kind kind, std::uint64_t size, std::uint32_t width, std::uint64_t seed, std::string& out) {
  Random random(seed);
  // Rows longer than the line buffer would make the input invalid; wild rows reach three widths.
  if (width > 65534) width = 65534;
  if (kind == Kind::Wild && width > 20000) width = 20000;
  // At 0, the width - 1 of the steps kind would wrap round to 4,294,967,295.
  if (width == 0) width = 1;
  // Turns adds 2 to the width, which then reaches 65,534 at most.
  if (kind == Kind::Turns || kind == Kind::Steps) width = std::min<std::uint32_t>(width, 65532);
  std::string row;
  // Bytes already in the output count towards the size. Each pass adds at least a line feed, so
  // empty rows cannot stall the loop.
  for (std::uint64_t index = 0; out.size() < size; ++index) {
    row.clear();
    const char* end = "\n";
    switch (kind) {
      case Kind::Typical: typicalRow(random, width, 1, 3, row); break;
      case Kind::Large: typicalRow(random, width, 4, 6, row); break;
      case Kind::Counted: countedRow(width, row); break;
      case Kind::Dense: denseRow(random, width, row); break;
      case Kind::Wild: wildRow(random, width, row); break;
      case Kind::Twins: row.append(index % 4 < 2 ? 1 : 0, '1'); break;
      case Kind::Gaps: row.append(index % 3 == 1 ? 0 : 1, index % 3 == 0 ? '*' : '1'); break;
      case Kind::Turns: typicalRow(random, width + (index % 4 < 2 ? 0 : 2), 1, 3, row); break;
      case Kind::Ragged: typicalRow(random, random.below(width + 1), 1, 3, row); break;
      case Kind::Returns:
        typicalRow(random, width, 1, 3, row);
        if (index % 3 == 2) end = "\r\n";
        break;
      case Kind::Steps: typicalRow(random, width - 1 + static_cast<std::uint32_t>(index % 3), 1, 3, row); break;
    }
    out += row;
    out += end;
  }
}

}  // namespace bench
