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
#include <string_view>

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

// Whether `byte` is '0' to '9': byte - '0', taken unsigned, is at most 9.
template <class Target>
inline bool isDigitByte(char byte) {
  return static_cast<unsigned char>(byte - '0') <= 9;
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
  while (start > 0 && isDigitByte<Target>(row[start - 1])) --start;
  return slowCode<Target>(row + start, last + 1 - start);
}

// A target may also offer Target::shortValues64(const char* p, bool first, std::uint16_t* values):
// for each of the 64 columns at p that holds a digit, the value of the last three digits at most
// of its run up to that column (0 to 999); what it stores for other columns does not matter. It
// returns the digit mask of the 64 bytes, as classify64 does. With `first` it reads no byte before
// p; without, it may read the two bytes before p.
template <class Target>
concept HasShortValues = requires(const char* p, std::uint16_t* out) {
  { Target::shortValues64(p, true, out) } -> std::same_as<std::uint64_t>;
};

// Texts this long take the block path as they are: its first block reads nothing before the text,
// and every later one, the tail block that overlaps the one before included, has two bytes of the
// text before it. Shorter texts go through a zeroed copy (a zero byte is not a digit).
constexpr std::size_t kShortValuesFrom = 66;

// A target may also offer Target::compressCodes(ends, values, out): writes values[bit] for the
// bits of `ends`, lowest first, to `out`, eight columns at a time with no branch a token; it may
// write up to 8 codes past the last.
template <class Target>
concept HasCompressCodes = requires(std::uint64_t ends, const std::uint16_t* values, NumberCode* out) {
  Target::compressCodes(ends, values, out);
};

// Writes the codes of the tokens whose last digits are the bits of `ends`, lowest first, taking
// their values from `values` (indexed by bit; 65 of them). Writes eight codes whatever the count,
// then, when there are more, eight more and one a token past sixteen, or all of them with
// compressCodes where the target has it; so the branches follow the density of the schema rather
// than each token: `out` needs 15 spare slots past the last code.
template <class Target>
inline std::size_t emitShortCodes(std::uint64_t ends, const std::uint16_t* values, NumberCode* out) {
  const auto count = static_cast<std::size_t>(__builtin_popcountll(ends));
  auto emit = [&](std::size_t i) {
    // Once `ends` has run out the code lands in a spare slot, from values[64] where the target
    // counts 64 trailing zeros in 0 (x86 tzcnt), from values[63] where the top bit keeps the
    // count defined.
    std::size_t bit = 0;
    if constexpr (requires { Target::trailingZeros(ends); }) {
      bit = Target::trailingZeros(ends);
    } else {
      bit = static_cast<std::size_t>(__builtin_ctzll(ends | (std::uint64_t{1} << 63)));
    }
    out[i] = values[bit];
    // Keeps each code a store of its own (GCC and Clang): GCC would otherwise gather the eight
    // into one vector store through the stack, which stalls on store forwarding.
    __asm__ volatile("" ::: "memory");
    ends &= ends - 1;
  };
  if constexpr (HasCompressCodes<Target>) {
    // Dense blocks: one step of eight columns costs less than eight tokens' steps.
    if (count > 8) {
      Target::compressCodes(ends, values, out);
      return count;
    }
  }
  for (std::size_t i = 0; i < 8; ++i) emit(i);
  if (count > 8) {
    for (std::size_t i = 8; i < 16; ++i) emit(i);
    for (std::size_t i = 16; i < count; ++i) emit(i);
  }
  return count;
}

// The mask of the bits of `mask` below bit `count` (0 to 64).
template <class Target>
inline std::uint64_t bitsBelow(std::uint64_t mask, std::size_t count) {
  return count >= 64 ? mask : mask & ((std::uint64_t{1} << count) - 1);
}

// textCodes by whole blocks of 64 columns: the short values of every column at once, then one
// lookup a token. A token of four digits or more, whose short value is only its last three, is
// read again from the text; such tokens are rare. The tail block overlaps the one before it, and
// only its columns past the overlap are taken. A token at the end of a block ends there unless
// the next byte is a digit.
// (GCC and Clang: `flatten` inlines the block walk, called twice below.)
template <class Target>
[[gnu::flatten]] std::size_t textCodesByBlock(const char* text, std::size_t length, bool readsBefore,
                                              const std::size_t* cutAt, std::size_t cuts, std::size_t* counts,
                                              NumberCode* codes) {
  const std::size_t words = maskWords(length);
  std::uint16_t values[65];
  values[64] = 0;
  std::size_t count = 0;
  std::size_t cut = 0;
  std::uint64_t previous = 0;     // the digit mask of the word before
  std::uint64_t previousTwo = 0;  // its digits with a digit before them
  // Word w from the block at `base`: the last word's block ends with the text and overlaps the
  // one before it; every other block is the word's own. `last` is whether one is the last.
  auto word = [&](std::size_t w, std::size_t base, bool last) {
    const std::size_t overlap = w * 64 - base;
    const std::uint64_t blockDigits = Target::shortValues64(text + base, !readsBefore && base == 0, values);
    const std::uint64_t nextIsDigit = !last && isDigitByte<Target>(text[base + 64]) ? 1 : 0;
    // Token ends in block bits, from the first column past the overlap.
    const std::uint64_t blockEnds =
        blockDigits & ~((blockDigits >> 1) | (nextIsDigit << 63)) & (~std::uint64_t{0} << overlap);
    const std::size_t first = count;
    count += emitShortCodes<Target>(blockEnds, values, codes + first);
    // The same in word bits: bit i is column w * 64 + i.
    const std::uint64_t digits = blockDigits >> overlap;
    const std::uint64_t ends = blockEnds >> overlap;
    const std::uint64_t two = digits & ((digits << 1) | (previous >> 63));
    const std::uint64_t four = two & ((two << 2) | (previousTwo >> 62));  // a digit with three before it
    for (std::uint64_t longEnds = ends & four; longEnds != 0; longEnds &= longEnds - 1) [[unlikely]] {
        const auto bit = static_cast<std::size_t>(__builtin_ctzll(longEnds));
        const auto before = static_cast<std::size_t>(__builtin_popcountll(bitsBelow<Target>(ends, bit)));
        codes[first + before] = codeEndingAt<Target>(text, w * 64 + bit);
      }
    while (cut < cuts && cutAt[cut] <= w * 64 + 64) {
      counts[cut] =
          first + static_cast<std::size_t>(__builtin_popcountll(bitsBelow<Target>(ends, cutAt[cut] - w * 64)));
      ++cut;
    }
    previous = digits;
    previousTwo = two;
  };
  for (std::size_t w = 0; w + 1 < words; ++w) word(w, w * 64, false);
  if (words > 0) word(words - 1, length - 64, true);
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
    for (std::size_t column = 0; column < length;) {
      while (cut < cuts && cutAt[cut] <= column) counts[cut++] = count;
      if (!isDigitByte<Target>(text[column])) {
        ++column;
        continue;
      }
      const std::size_t start = column;
      while (column < length && isDigitByte<Target>(text[column])) ++column;
      codes[count++] = slowCode<Target>(text + start, column - start);
    }
    while (cut < cuts) counts[cut++] = count;
    return count;
  }
}

// A target may also offer Target::gatherBits(std::uint64_t bits, std::uint64_t mask): the bits of
// `bits` at the set bits of `mask`, packed from the bottom up (the x86 pext), where the CPU does
// it fast.
template <class Target>
concept HasGatherBits = requires(std::uint64_t bits) {
  { Target::gatherBits(bits, bits) } -> std::same_as<std::uint64_t>;
};

// A target with gatherBits may also offer Target::rankedSum(codes, count, ranks): the sum of
// codes[k] for the set bits k of `ranks` (below `count`, at most 64) whose codes are not
// kLongNumber; it leaves in `ranks` the bits of those that are. It reads the codes in groups of
// 16, so up to 15 past codes[count - 1].
template <class Target>
concept HasRankedSum = requires(const NumberCode* codes, std::size_t count, std::uint64_t& ranks) {
  { Target::rankedSum(codes, count, ranks) } -> std::same_as<std::uint64_t>;
};

// The column just past span `k` of a row (spans counted from the row's first).
template <class Target>
std::size_t spanEndColumn(const std::uint64_t* nums, std::size_t words, std::size_t k) {
  std::uint64_t previousDigits = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t spanEnds = ~nums[w] & ((nums[w] << 1) | (previousDigits >> 63));
    const auto spans = static_cast<std::size_t>(__builtin_popcountll(spanEnds));
    if (k < spans) {
      for (; k > 0; --k) spanEnds &= spanEnds - 1;
      return w * 64 + static_cast<std::size_t>(__builtin_ctzll(spanEnds));
    }
    k -= spans;
    previousDigits = nums[w];
  }
  return words * 64;  // the span that ends with the row's last word
}

// A target may also offer Target::decideRowWords(nums, symbols, counted, spanEnds), which decides
// the four words of a row of two or three words at once, as countedSum below does one word at a
// time: counted[w] and spanEnds[w] get the words `counted` and `spanEnds` of the loop below, the
// word past the row's last taking the span that ends with the row (bit 0). It reads four words of
// each mask (a row of two or three words has them, see RowWindow) and returns false, writing
// nothing of use, when a word of the row is all digits: a carry could then run through it.
template <class Target>
concept HasRowWords = requires(const std::uint64_t* nums, const std::uint64_t* const (&symbols)[3],
                               std::uint64_t* out) {
  { Target::decideRowWords(nums, symbols, out, out) } -> std::same_as<bool>;
};

// The sum of the codes of the counted spans of one row (see RowWindow for the masks). All of a
// 64-column word is decided at once. `near` marks the columns with a symbol-run start in the
// column itself or next to it, so a span counts exactly when one of its digits is near. Adding
// those near digits to the digits carries through each span that holds one and sets the bit
// just past its end: the counted spans are read off the sum by their end columns, and each one's
// code is found by counting the span ends before it.
template <class Target>
std::uint64_t countedSum(const char* row, std::size_t length, const std::uint64_t* nums,
                         const std::uint64_t* const (&symbols)[3], const NumberCode* codes, const LongSink& longs) {
  const std::size_t words = maskWords(length);
  const NumberCode* const rowCodes = codes;
  std::uint64_t rowSum = 0;
  // Adds a counted span's code; one coded kLongNumber goes to `longs` with its end column, which
  // `end()` finds only then.
  auto add = [&](NumberCode code, auto end) {
    if (code == kLongNumber) [[unlikely]] {
      longs.add(longs.context, row, length, end());
    } else {
      rowSum += code;
    }
  };
  // With gatherBits, the counted spans of the row are gathered by rank first, up to 63 spans at a
  // time: bit k of `ranks` says that span k from `rankCodes` counts. Then one loop adds them all,
  // instead of one a word.
  std::uint64_t ranks = 0;
  std::size_t rankCount = 0;
  const NumberCode* rankCodes = codes;
  auto addRanks = [&] {
    for (; ranks != 0; ranks &= ranks - 1) {
      const auto k = static_cast<std::size_t>(__builtin_ctzll(ranks));
      add(rankCodes[k],
          [&] { return spanEndColumn<Target>(nums, words, static_cast<std::size_t>(rankCodes - rowCodes) + k); });
    }
    rankCodes += rankCount;
    rankCount = 0;
  };
  // Adds the counted spans of word w, whose span ends are the bits of `spanEnds`.
  auto take = [&](std::size_t w, std::uint64_t counted, std::uint64_t spanEnds) {
    const auto spans = static_cast<std::size_t>(__builtin_popcountll(spanEnds));
    if constexpr (HasGatherBits<Target>) {
      if (rankCount + spans > 63) [[unlikely]]
        addRanks();
      ranks |= Target::gatherBits(counted, spanEnds) << rankCount;
      rankCount += spans;
    } else {
      for (std::uint64_t left = counted; left != 0; left &= left - 1) {
        const int bit = __builtin_ctzll(left);
        add(codes[__builtin_popcountll(spanEnds & ((std::uint64_t{1} << bit) - 1))],
            [&] { return w * 64 + static_cast<std::size_t>(bit); });
      }
    }
    codes += spans;
  };
  bool decided = false;
  if constexpr (HasRowWords<Target>) {
    std::uint64_t counted[4];
    std::uint64_t spanEnds[4];
    if ((words == 2 || words == 3) && Target::decideRowWords(nums, symbols, counted, spanEnds)) {
      decided = true;
      bool gathered = false;
      if constexpr (HasGatherBits<Target>) {
        std::size_t spans[4];
        for (std::size_t w = 0; w < 4; ++w) spans[w] = static_cast<std::size_t>(__builtin_popcountll(spanEnds[w]));
        if (spans[0] + spans[1] + spans[2] + spans[3] <= 63) {
          // The row's ranks at once, with no test between the words.
          ranks = Target::gatherBits(counted[0], spanEnds[0]) |
                  Target::gatherBits(counted[1], spanEnds[1]) << spans[0] |
                  Target::gatherBits(counted[2], spanEnds[2]) << (spans[0] + spans[1]) |
                  Target::gatherBits(counted[3], spanEnds[3]) << (spans[0] + spans[1] + spans[2]);
          rankCount = spans[0] + spans[1] + spans[2] + spans[3];
          gathered = true;
        }
      }
      // The words past the row's are clear, so all four can be taken.
      if (!gathered) {
        for (std::size_t w = 0; w < 4; ++w) take(w, counted[w], spanEnds[w]);
      }
    }
  }
  if (!decided) {
    auto startsAt = [&](std::size_t w) { return symbols[0][w] | symbols[1][w] | symbols[2][w]; };
    std::uint64_t previousStarts = 0;
    std::uint64_t starts = startsAt(0);
    std::uint64_t previousDigits = 0;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t nextStarts = startsAt(w + 1);
      const std::uint64_t digits = nums[w];
      const std::uint64_t near = starts | (starts << 1) | (previousStarts >> 63) | (starts >> 1) | (nextStarts << 63);
      std::uint64_t sum = 0;
      const bool carryOut = __builtin_add_overflow(digits, digits & near, &sum);
      const bool carryOut2 = __builtin_add_overflow(sum, carry, &sum);
      carry = (carryOut || carryOut2) ? 1 : 0;
      take(w, sum & ~digits, ~digits & ((digits << 1) | (previousDigits >> 63)));
      previousStarts = starts;
      starts = nextStarts;
      previousDigits = digits;
    }
    // A counted span that ends with the row's last word carries out of it.
    take(words, carry, previousDigits >> 63);
  }
  if constexpr (HasGatherBits<Target>) {
    // The row's counted codes in a few vector steps, with no branch for each one; those coded
    // kLongNumber are left to the loop.
    if constexpr (HasRankedSum<Target>) rowSum += Target::rankedSum(rankCodes, rankCount, ranks);
    addRanks();
  }
  return rowSum;
}

template <class Target>
std::uint64_t sumTouching(const RowWindow& window, const LongSink& longs) {
  const std::uint64_t* const symbols[3] = {window.symbols[0], window.symbols[1], window.symbols[2]};
  return countedSum<Target>(window.row, window.length, window.nums, symbols, window.codes, longs);
}

// The middle rows, each with the row above it, itself and the row below it. Each row is
// classified once, into a ring of four slots, and its masks serve while it is the row below, the
// row itself and the row above. Rows are classified one ahead of the row below, so that a row's
// masks are written one row before they are read: read at once as whole vectors, masks just
// written one word at a time would wait for the stores to complete.
// (GCC and Clang: `flatten` inlines the walks it calls, which the compiler would otherwise call
// once a row.)
template <class Target>
[[gnu::flatten]] std::uint64_t sumMiddleRows(const MiddleRows& middle) {
  constexpr std::size_t kSlots = 4;
  const std::string_view* const rows = middle.rows;
  std::uint64_t* nums[kSlots];
  std::uint64_t* symbols[kSlots];
  std::size_t written[kSlots] = {};  // the words of each slot that may not be clear
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    nums[slot] = middle.masks + 2 * slot * middle.slotWords;
    symbols[slot] = nums[slot] + middle.slotWords;
  }
  auto classifyInto = [&](std::size_t r) {
    const std::size_t slot = r % kSlots;
    const std::size_t words = maskWords(rows[r].size());
    classifyRow<Target>(rows[r].data(), rows[r].size(), nums[slot], symbols[slot]);
    for (std::size_t w = words; w < written[slot]; ++w) nums[slot][w] = symbols[slot][w] = 0;
    written[slot] = words;
  };
  for (std::size_t r = 0; r < 3 && r < middle.count; ++r) classifyInto(r);
  // Codes below 65535, at most one for every two bytes of the input: any input that fits in memory
  // sums to less than 2^64.
  std::uint64_t total = 0;
  for (std::size_t i = 1; i + 1 < middle.count; ++i) {
    if (i + 2 < middle.count) classifyInto(i + 2);  // into the slot of row i - 2
    const std::uint64_t* const currentLineNums = nums[i % kSlots];
    const std::uint64_t* const previousLineIndex = symbols[(i - 1) % kSlots];
    const std::uint64_t* const currentLineIndex = symbols[i % kSlots];
    const std::uint64_t* const nextLineIndex = symbols[(i + 1) % kSlots];
    const std::uint64_t* const indexes[3] = {previousLineIndex, currentLineIndex, nextLineIndex};
    total += countedSum<Target>(rows[i].data(), rows[i].size(), currentLineNums, indexes,
                                middle.codes + middle.rowEnds[i - 1], middle.longs);
  }
  return total;
}

// The kernel made of the walks above for one target.
template <class Target>
constexpr Kernel kernelFor(std::string_view name) {
  return {name, &classifyRow<Target>, &textCodes<Target>, &sumTouching<Target>, &sumMiddleRows<Target>};
}

}  // namespace schema::walks
