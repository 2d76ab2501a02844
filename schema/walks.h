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

// Appends base + the position of each set bit of `mask`, lowest first, at out[count...]. Writes
// eight positions whatever the count, then eight more only when there are more than eight, so
// that the branches follow the density of the schema rather than each bit; `out` needs seven
// spare slots past the last position.
template <class Target>
inline void appendBits(std::uint64_t mask, std::uint32_t base, std::uint32_t* out, std::size_t& count) {
  const auto bits = static_cast<std::size_t>(__builtin_popcountll(mask));
  std::uint32_t* at = out + count;
  // The top bit keeps the count of trailing zeros defined once `mask` has run out.
  for (int i = 0; i < 8; ++i) {
    at[i] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63)));
    mask &= mask - 1;
  }
  if (bits > 8) {
    for (int i = 8; i < 16; ++i) {
      at[i] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63)));
      mask &= mask - 1;
    }
    for (std::size_t i = 16; i < bits; ++i) {
      at[i] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
    }
  }
  count += bits;
}

// The value of eight digit values (0 to 9), one a byte, the most significant in the lowest byte:
// three multiply-and-add steps combine them in pairs, fours and all eight.
template <class Target>
inline std::uint64_t eightDigits(std::uint64_t digits) {
  digits = (digits * 10) + (digits >> 8);
  return (((digits & 0x000000FF000000FFU) * (100 + (1000000ULL << 32))) +
          (((digits >> 16) & 0x000000FF000000FFU) * (1 + (10000ULL << 32)))) >>
         32;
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

// The code of the number token row[start, end).
template <class Target>
inline NumberCode numberCode(const char* row, std::size_t rowLength, std::size_t start, std::size_t end) {
  const std::size_t length = end - start;
  if (length > 8 || rowLength < 8) return slowCode<Target>(row + start, length);
  // Load the bytes that end with the token (or the row's first ones, for a token that ends early
  // in the row), move the token's last digit to the top byte and clear the bytes before it: what
  // is left is the token with leading zeros, with no branch on its length. Numbers of up to four
  // digits, nearly all of them, need only four bytes and one multiplication.
  if (length <= 4) {
    const std::size_t from = end >= 4 ? end - 4 : 0;
    std::uint32_t word = 0;
    std::memcpy(&word, row + from, sizeof word);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap32(word);
    word ^= 0x30303030U;  // '0'..'9' to 0..9 in every byte, with no borrow between bytes
    word <<= 8 * (4 - (end - from));
    word &= ~std::uint32_t{0} << (8 * (4 - length));
    word = (word * 10) + (word >> 8);  // the pairs of digits, in bytes 0 and 2
    return static_cast<NumberCode>(((word & 0x00FF00FFU) * (1 + (100U << 16))) >> 16);
  }
  const std::size_t from = end >= 8 ? end - 8 : 0;
  std::uint64_t word = 0;
  std::memcpy(&word, row + from, sizeof word);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
  word ^= 0x3030303030303030U;
  word <<= 8 * (8 - (end - from));
  word &= ~std::uint64_t{0} << (8 * (8 - length));
  const std::uint64_t value = eightDigits<Target>(word);
  return value < kLongNumber ? static_cast<NumberCode>(value) : kLongNumber;
}

// The first column past the number span that starts at column `start` of the nums mask.
template <class Target>
inline std::size_t spanEnd(const std::uint64_t* nums, std::size_t words, std::size_t start) {
  std::size_t w = start / 64;
  const std::uint64_t after = ~nums[w] >> (start % 64);
  if (after != 0) return start + static_cast<std::size_t>(__builtin_ctzll(after));
  // The span goes on into the next words; bits past the row are clear, so it ends by the last.
  while (++w < words) {
    if (~nums[w] != 0) return w * 64 + static_cast<std::size_t>(__builtin_ctzll(~nums[w]));
  }
  return words * 64;
}

// The code of the number token whose last digit is at column `last`.
template <class Target>
NumberCode codeEndingAt(const char* row, std::size_t last) {
  std::size_t start = last;
  while (start > 0 && static_cast<unsigned char>(row[start - 1] - '0') <= 9) --start;
  return slowCode<Target>(row + start, last + 1 - start);
}

// A target may also offer Target::values64(const char* p, bool first, std::uint16_t* out): for
// each of the 64 columns at p, the value of the digits of its run that end there, the last four
// at most (what the column holds if it is not a digit does not matter); it returns the digit mask
// of the 64 bytes, as classify64 does. With `first` it reads no byte before p; without, it may read
// the three bytes before p.
template <class Target>
concept HasBlockValues = requires(const char* p, std::uint16_t* out) {
  { Target::values64(p, true, out) } -> std::same_as<std::uint64_t>;
};

// Rows this long take the block path: its first block reads nothing before the row, and every
// later one, the tail block that overlaps the one before included, has three bytes of the row
// before it.
constexpr std::size_t kBlockValuesFrom = 67;

// rowCodes by whole blocks: the values of every column at once, then one lookup a token. Tokens of
// more than four digits, whose block value is only their last four, are read again from the row.
template <class Target>
std::size_t rowCodesByBlock(const char* row, std::size_t length, const RowScratch& scratch, NumberCode* codes) {
  const std::size_t words = maskWords(length);
  std::uint64_t* const nums = scratch.nums;
  std::uint64_t* const longRuns = scratch.symbols;  // not needed here: holds where runs pass four digits
  std::uint32_t* const lasts = scratch.starts;
  std::uint16_t* const values = scratch.values;
  // The values and the digit mask of every block; the tail block overlaps the one before, and
  // shifting out the overlap leaves its own columns.
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t base = w * 64 + 64 <= length ? w * 64 : length - 64;
    nums[w] = Target::values64(row + base, base == 0, values + base) >> (w * 64 - base);
  }
  std::size_t count = 0;
  std::uint64_t previous = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t digits = nums[w];
    const std::uint64_t next = w + 1 < words ? nums[w + 1] : 0;
    appendBits<Target>(digits & ~((digits >> 1) | (next << 63)), static_cast<std::uint32_t>(w * 64), lasts, count);
    std::uint64_t fifth = digits;  // a digit with four more of its run before it
    for (int k = 1; k <= 4; ++k) fifth &= (digits << k) | (previous >> (64 - k));
    longRuns[w] = fifth;
    previous = digits;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t last = lasts[k];
    const bool isLong = ((longRuns[last / 64] >> (last % 64)) & 1) != 0;
    codes[k] = isLong ? codeEndingAt<Target>(row, last) : values[last];
  }
  return count;
}

template <class Target>
std::size_t rowCodes(const char* row, std::size_t length, const RowScratch& scratch, NumberCode* codes) {
  if constexpr (HasBlockValues<Target>) {
    if (length >= kBlockValuesFrom) return rowCodesByBlock<Target>(row, length, scratch, codes);
  }
  classifyRow<Target>(row, length, scratch.nums, scratch.symbols);
  // A number span starts where a bit is set and the one to its left is not.
  const std::size_t words = maskWords(length);
  const std::uint64_t* const nums = scratch.nums;
  std::uint32_t* const starts = scratch.starts;
  std::size_t count = 0;
  std::uint64_t previous = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t digits = nums[w];
    appendBits<Target>(digits & ~((digits << 1) | (previous >> 63)), static_cast<std::uint32_t>(w * 64), starts, count);
    previous = digits;
  }
  for (std::size_t k = 0; k < count; ++k) {
    codes[k] = numberCode<Target>(row, length, starts[k], spanEnd<Target>(nums, words, starts[k]));
  }
  return count;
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
  return {name, &classifyRow<Target>, &rowCodes<Target>, &sumTouching<Target>};
}

}  // namespace schema::walks
