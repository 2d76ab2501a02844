#pragma once

// The per-row walks that every kernel shares, written once. Each kernel file instantiates them
// with a Target type of its own, declared in an unnamed namespace, so that every instantiation has
// internal linkage: each keeps the instruction set its file is compiled for, and the linker cannot
// let one stand in for another. For the same reason they call compiler builtins (GCC and Clang)
// rather than the inline functions of <bit>.
//
// Target::classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbolBytes) sets one bit
// per byte of the 64 at p: in `digits` for '0' to '9', in `symbolBytes` for bytes that are neither
// a digit nor '.'.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "schema/kernels.h"

namespace schema::walks {

template <class Target>
void classifyRow(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols) {
  std::uint64_t carry = 0;  // bit 0: the byte left of the block is a symbol byte
  std::uint64_t digits = 0;
  std::uint64_t symbolBytes = 0;
  std::size_t w = 0;
  for (; (w + 1) * 64 <= length; ++w) {
    Target::classify64(row + w * 64, digits, symbolBytes);
    nums[w] = digits;
    symbols[w] = symbolBytes & ~((symbolBytes << 1) | carry);
    carry = symbolBytes >> 63;
  }
  if (const std::size_t rest = length - w * 64; rest > 0) {
    if (length >= 64) {
      // The last 64 bytes of the row, overlapping the block before: shifting out the overlap
      // leaves the tail's bits, with no byte past the row read.
      Target::classify64(row + length - 64, digits, symbolBytes);
      digits >>= 64 - rest;
      symbolBytes >>= 64 - rest;
    } else {
      // A row shorter than a block goes through a zeroed copy.
      alignas(64) char tail[64] = {};
      std::memcpy(tail, row, rest);
      Target::classify64(tail, digits, symbolBytes);
      const std::uint64_t inRow = (std::uint64_t{1} << rest) - 1;
      digits &= inRow;
      symbolBytes &= inRow;
    }
    nums[w] = digits;
    symbols[w] = symbolBytes & ~((symbolBytes << 1) | carry);
  }
}

template <class Target>
NumberCode slowCode(const char* digits, std::size_t length) {
  while (length > 1 && *digits == '0') {
    ++digits;
    --length;
  }
  if (length > 5) return kLongNumber;  // at least 100000
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + static_cast<std::uint32_t>(digits[i] - '0');
  return value < kLongNumber ? static_cast<NumberCode>(value) : kLongNumber;
}

// The code of the number token whose last digit is at column `last`.
template <class Target>
NumberCode codeEndingAt(const char* row, std::size_t last) {
  std::size_t start = last;
  while (start > 0 && static_cast<unsigned char>(row[start - 1] - '0') <= 9) --start;
  return slowCode<Target>(row + start, last + 1 - start);
}

// A target may also offer Target::shortValues64(const char* p, bool first, std::uint8_t* low,
// std::uint8_t* high): for each of the 64 columns at p that holds a digit, the value of the last
// three digits at most of its run up to that column, as low[i] (the last two, 0 to 99) and
// high[i] (the one before them, 0 to 9), so that the value is low + 100 x high; what it stores for
// other columns does not matter. It returns the digit mask of the 64 bytes, as classify64 does.
// With `first` it reads no byte before p; without, it may read the two bytes before p.
template <class Target>
concept HasShortValues = requires(const char* p, std::uint8_t* out) {
  { Target::shortValues64(p, true, out, out) } -> std::same_as<std::uint64_t>;
};

// Texts this long take the block path as they are: its first block reads nothing before the text,
// and every later one, the tail block that overlaps the one before included, has two bytes of the
// text before it. Shorter texts go through a zeroed copy (a zero byte is not a digit).
constexpr std::size_t kShortValuesFrom = 66;

// Writes the codes of the tokens whose last digits are the bits of `ends`, lowest first, taking
// their values from low and high (indexed by bit). Writes eight codes whatever the count, then
// eight more only when there are more than eight, so that the branches follow the density of the
// schema rather than each token: `out` needs 15 spare slots past the last code.
template <class Target>
inline std::size_t emitShortCodes(std::uint64_t ends, const std::uint8_t* low, const std::uint8_t* high,
                                  NumberCode* out) {
  const auto count = static_cast<std::size_t>(__builtin_popcountll(ends));
  auto emit = [&](std::size_t i) {
    // The top bit keeps the count of trailing zeros defined once `ends` has run out; it then
    // names a column whose values were stored, and the code lands in a spare slot.
    const int bit = __builtin_ctzll(ends | (std::uint64_t{1} << 63));
    out[i] = static_cast<NumberCode>(low[bit] + 100 * high[bit]);
    // Keeps each code a store of its own (GCC and Clang): GCC would otherwise gather the eight
    // into one vector store through the stack, which stalls on store forwarding.
    __asm__ volatile("" ::: "memory");
    ends &= ends - 1;
  };
  for (std::size_t i = 0; i < 8; ++i) emit(i);
  if (count > 8) {
    for (std::size_t i = 8; i < 16; ++i) emit(i);
    for (std::size_t i = 16; i < count; ++i) emit(i);
  }
  return count;
}

// The mask of the bits of `mask` below bit `count` (0 to 64).
inline std::uint64_t bitsBelow(std::uint64_t mask, std::size_t count) {
  return count >= 64 ? mask : mask & ((std::uint64_t{1} << count) - 1);
}

// textCodes by whole blocks of 64 columns: the short values of every column at once, then one
// lookup a token. A token of four digits or more, whose short value is only its last three, is
// read again from the text; such tokens are rare. The tail block overlaps the one before it, and
// only its columns past the overlap are taken. Each block is classified one step ahead, so that
// a token at the end of a block is known to end there or go on.
template <class Target>
std::size_t textCodesByBlock(const char* text, std::size_t length, bool readsBefore, const std::size_t* cutAt,
                             std::size_t cuts, std::size_t* counts, NumberCode* codes) {
  const std::size_t words = maskWords(length);
  std::uint8_t low[2][64];
  std::uint8_t high[2][64];
  std::size_t overlaps[2] = {};
  // The digit mask of word w (bit i: column w * 64 + i), its values in slot w % 2.
  auto classify = [&](std::size_t w) {
    const std::size_t base = w * 64 + 64 <= length ? w * 64 : length - 64;
    const std::size_t slot = w % 2;
    overlaps[slot] = w * 64 - base;
    return Target::shortValues64(text + base, !readsBefore && base == 0, low[slot], high[slot]) >> overlaps[slot];
  };
  std::size_t count = 0;
  std::size_t cut = 0;
  std::uint64_t previous = 0;
  std::uint64_t digits = words > 0 ? classify(0) : 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t next = w + 1 < words ? classify(w + 1) : 0;
    const std::size_t slot = w % 2;
    const std::uint64_t ends = digits & ~((digits >> 1) | (next << 63));
    const std::size_t first = count;
    count += emitShortCodes<Target>(ends << overlaps[slot], low[slot], high[slot], codes + first);
    std::uint64_t isLong = digits;  // a digit with three more of its run before it
    for (int k = 1; k <= 3; ++k) isLong &= (digits << k) | (previous >> (64 - k));
    for (std::uint64_t longEnds = ends & isLong; longEnds != 0; longEnds &= longEnds - 1) [[unlikely]] {
        const auto bit = static_cast<std::size_t>(__builtin_ctzll(longEnds));
        const auto before = static_cast<std::size_t>(__builtin_popcountll(bitsBelow(ends, bit)));
        codes[first + before] = codeEndingAt<Target>(text, w * 64 + bit);
      }
    while (cut < cuts && cutAt[cut] <= w * 64 + 64) {
      counts[cut] = first + static_cast<std::size_t>(__builtin_popcountll(bitsBelow(ends, cutAt[cut] - w * 64)));
      ++cut;
    }
    previous = digits;
    digits = next;
  }
  while (cut < cuts) counts[cut++] = count;
  return count;
}

template <class Target>
std::size_t textCodes(const char* text, std::size_t length, const std::size_t* cutAt, std::size_t cuts,
                      std::size_t* counts, NumberCode* codes) {
  if constexpr (HasShortValues<Target>) {
    if (length >= kShortValuesFrom) return textCodesByBlock<Target>(text, length, false, cutAt, cuts, counts, codes);
    // Two zero bytes before the text and zeros after it, to a whole number of blocks.
    char copy[2 + 2 * 64] = {};
    std::memcpy(copy + 2, text, length);
    return textCodesByBlock<Target>(copy + 2, length <= 64 ? 64 : 128, true, cutAt, cuts, counts, codes);
  } else {
    // One byte at a time.
    std::size_t count = 0;
    std::size_t cut = 0;
    auto isDigit = [](char byte) { return static_cast<unsigned char>(byte - '0') <= 9; };
    for (std::size_t column = 0; column < length;) {
      while (cut < cuts && cutAt[cut] <= column) counts[cut++] = count;
      if (!isDigit(text[column])) {
        ++column;
        continue;
      }
      const std::size_t start = column;
      while (column < length && isDigit(text[column])) ++column;
      codes[count++] = slowCode<Target>(text + start, column - start);
    }
    while (cut < cuts) counts[cut++] = count;
    return count;
  }
}

// All of a 64-column word is decided at once. `near` marks the columns with a symbol-run start in
// the column itself or next to it, so a span counts exactly when one of its digits is near. Adding
// those near digits to `nums` carries through each span that holds one and sets the bit just past
// its end: the counted spans are read off the sum by their end columns, and each one's code is
// found by counting the span ends before it.
template <class Target>
std::uint64_t sumTouching(const RowWindow& window, std::uint32_t* longEnds, std::size_t& longCount) {
  // Local copies: nothing written below can then be taken to change them.
  const std::uint64_t* const symbols[3] = {window.symbols[0], window.symbols[1], window.symbols[2]};
  const std::size_t symbolWords[3] = {window.symbolWords[0], window.symbolWords[1], window.symbolWords[2]};
  const std::uint64_t* const nums = window.nums;
  const NumberCode* const codes = window.codes;
  auto startsAt = [&](std::size_t w) {
    std::uint64_t starts = 0;
    for (int i = 0; i < 3; ++i) starts |= w < symbolWords[i] ? symbols[i][w] : 0;
    return starts;
  };
  const std::size_t words = maskWords(window.length);
  std::uint64_t previousStarts = 0;
  std::uint64_t starts = startsAt(0);
  std::uint64_t previousDigits = 0;
  std::uint64_t carry = 0;
  std::size_t spansBefore = 0;  // spans that end in earlier words
  std::uint64_t rowSum = 0;     // under 32768 codes below 65535: no overflow
  std::size_t longs = 0;
  // One word past the row's last: a span that ends at a multiple of 64 ends in it.
  for (std::size_t w = 0; w <= words; ++w) {
    const std::uint64_t nextStarts = startsAt(w + 1);
    const std::uint64_t digits = w < words ? nums[w] : 0;
    const std::uint64_t near = starts | (starts << 1) | (previousStarts >> 63) | (starts >> 1) | (nextStarts << 63);
    std::uint64_t sum = 0;
    const bool carryOut = __builtin_add_overflow(digits, digits & near, &sum);
    const bool carryOut2 = __builtin_add_overflow(sum, carry, &sum);
    carry = (carryOut || carryOut2) ? 1 : 0;
    const std::uint64_t spanEnds = ~digits & ((digits << 1) | (previousDigits >> 63));
    for (std::uint64_t counted = sum & ~digits; counted != 0; counted &= counted - 1) {
      const int bit = __builtin_ctzll(counted);
      const std::size_t k =
          spansBefore + static_cast<std::size_t>(__builtin_popcountll(spanEnds & ((std::uint64_t{1} << bit) - 1)));
      const NumberCode code = codes[k];
      if (code == kLongNumber) [[unlikely]] {
        longEnds[longs++] = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(bit));
      } else {
        rowSum += code;
      }
    }
    spansBefore += static_cast<std::size_t>(__builtin_popcountll(spanEnds));
    previousStarts = starts;
    starts = nextStarts;
    previousDigits = digits;
  }
  longCount = longs;
  return rowSum;
}

// The kernel made of the walks above for one target.
template <class Target>
constexpr Kernel kernelFor(std::string_view name) {
  return {name, &classifyRow<Target>, &textCodes<Target>, &sumTouching<Target>};
}

}  // namespace schema::walks
