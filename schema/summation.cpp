#include "schema/summation.h"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "schema/classify.h"

namespace schema {

namespace {

// One row's tokens as bit masks (see classify.h). In `nums` every number span is a run of set
// bits; `symbols` marks the start column of every symbol run, which is all the test looks at.
struct RowMasks {
  std::vector<std::uint64_t> nums;
  std::vector<std::uint64_t> symbols;
};

using Mask = std::span<const std::uint64_t>;

void classifyInto(const Kernel& kernel, Row row, RowMasks& masks) {
  const std::size_t words = maskWords(row.size());
  masks.nums.resize(words);
  masks.symbols.resize(words);
  kernel.classify(row.data(), row.size(), masks.nums.data(), masks.symbols.data());
}

// Adds to `totalSum` the value of each number span of `row` (the runs of `nums`, paired in order
// with `codes`) beside which a run of one of `symbolIndexes` starts: at a column from one left of
// the span to one right of it. Empty masks stand for absent rows; a mask shorter than the row
// offers no starts past its end.
//
// All of a 64-column word is decided at once. `near` marks the columns with a start in the column
// itself or next to it, so a span counts exactly when one of its digits is near. Adding those
// near digits to `nums` carries through each span that holds one and sets the bit just past its
// end: the counted spans are read off the sum as their end columns.
void addTouching(Row row, Mask nums, const std::array<Mask, 3>& symbolIndexes, std::span<const NumberCode> codes,
                 Total& totalSum) {
  auto startsAt = [&](std::size_t w) {
    std::uint64_t starts = 0;
    for (const Mask& index : symbolIndexes) starts |= w < index.size() ? index[w] : 0;
    return starts;
  };
  const std::size_t words = nums.size();
  std::uint64_t previousStarts = 0;
  std::uint64_t starts = startsAt(0);
  std::uint64_t previousDigits = 0;
  std::uint64_t carry = 0;
  std::size_t spansBefore = 0;  // spans that end in earlier words
  std::uint64_t rowSum = 0;     // under 32768 codes below 10^9: no overflow
  // One word past the row's last: a span that ends at a multiple of 64 ends in it.
  for (std::size_t w = 0; w <= words; ++w) {
    const std::uint64_t nextStarts = startsAt(w + 1);
    const std::uint64_t digits = w < words ? nums[w] : 0;
    const std::uint64_t near =
        starts | (starts << 1) | (previousStarts >> 63) | (starts >> 1) | (nextStarts << 63);
    std::uint64_t sum = 0;
    const bool carryOut = __builtin_add_overflow(digits, digits & near, &sum);   // GCC/Clang
    const bool carryOut2 = __builtin_add_overflow(sum, carry, &sum);
    carry = (carryOut || carryOut2) ? 1 : 0;
    const std::uint64_t spanEnds = ~digits & ((digits << 1) | (previousDigits >> 63));
    for (std::uint64_t counted = sum & ~digits; counted != 0; counted &= counted - 1) {
      const int bit = std::countr_zero(counted);
      const std::size_t k = spansBefore + static_cast<std::size_t>(std::popcount(spanEnds & ((std::uint64_t{1} << bit) - 1)));
      if (codes[k] != kLongNumber) {
        rowSum += codes[k];
      } else {
        totalSum.addDigits(longDigits(row, w * 64 + static_cast<std::size_t>(bit)));
      }
    }
    spansBefore += static_cast<std::size_t>(std::popcount(spanEnds));
    previousStarts = starts;
    starts = nextStarts;
    previousDigits = digits;
  }
  totalSum.add(rowSum);
}

}  // namespace

Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers) { return sumAdjacent(lines, numbers, bestKernel()); }

Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers, const Kernel& kernel) {
  Total totalSum;
  const std::size_t numLines = lines.size();
  if (numLines == 0) return totalSum;

  // The masks of three neighbouring rows. Each row is classified once, as it enters the window
  // from below, and its masks are reused while it is the row above, the row itself and the row
  // below.
  std::array<RowMasks, 3> window;
  RowMasks* above = &window[0];
  RowMasks* current = &window[1];
  RowMasks* below = &window[2];
  auto moveDown = [&] {
    std::swap(above, current);  // the old row above becomes the spare that `below` will hold
    std::swap(current, below);
  };

  classifyInto(kernel, lines[0], *current);
  if (numLines == 1) {
    addTouching(lines[0], current->nums, {current->symbols, Mask{}, Mask{}}, numbers[0], totalSum);
    return totalSum;
  }
  classifyInto(kernel, lines[1], *below);

  // First row: its own symbol runs, then those of the row below.
  {
    const Mask firstLineNums = current->nums;
    const Mask firstLineSymbolsIndex = current->symbols;
    const Mask secondLineSymbolsIndex = below->symbols;
    addTouching(lines[0], firstLineNums, {firstLineSymbolsIndex, secondLineSymbolsIndex, Mask{}}, numbers[0], totalSum);
  }

  // Middle rows: the row above, the row itself, the row below.
  for (std::size_t i = 1; i + 1 < numLines; ++i) {
    moveDown();
    classifyInto(kernel, lines[i + 1], *below);
    const Mask currentLineNums = current->nums;
    const Mask previousLineIndex = above->symbols;
    const Mask currentLineIndex = current->symbols;
    const Mask nextLineIndex = below->symbols;
    addTouching(lines[i], currentLineNums, {previousLineIndex, currentLineIndex, nextLineIndex}, numbers[i], totalSum);
  }

  // Last row: its own symbol runs, then those of the row above.
  moveDown();
  {
    const Mask lastLineNums = current->nums;
    const Mask lastLineSymbolsIndex = current->symbols;
    const Mask notLastLineSymbolsIndex = above->symbols;
    addTouching(lines[numLines - 1], lastLineNums, {lastLineSymbolsIndex, notLastLineSymbolsIndex, Mask{}},
                numbers[numLines - 1], totalSum);
  }
  return totalSum;
}

}  // namespace schema
