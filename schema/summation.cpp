#include "schema/summation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "schema/kernels.h"

namespace schema {

namespace {

// One row's tokens as bit masks (see kernels.h), each with room for the longest row and clear
// past its own. In `nums` every number span is a run of set bits; `symbols` marks the start
// column of every symbol run, which is all the test looks at.
struct RowMasks {
  explicit RowMasks(std::size_t slotWords) : nums(slotWords), symbols(slotWords) {}
  std::vector<std::uint64_t> nums;
  std::vector<std::uint64_t> symbols;
};

void classifyInto(const Kernel& kernel, Row row, RowMasks& masks) {
  kernel.classify(row.data(), row.size(), masks.nums.data(), masks.symbols.data());
}

// Adds a counted token too large for its code: its digits are read from the row.
void addLong(void* context, const char* row, std::size_t length, std::size_t end) {
  static_cast<Total*>(context)->addDigits(longDigits(Row(row, length), end));
}

// Adds to `totalSum` the value of each number span of `row` (the runs of `nums`, paired in order
// with `codes`) beside which a run of one of `symbolIndexes` starts: at a column from one left of
// the span to one right of it. A mask of zeros stands for an absent row.
void addTouching(const Kernel& kernel, Row row, const std::vector<std::uint64_t>& nums,
                 const std::array<const std::uint64_t*, 3>& symbolIndexes, std::span<const NumberCode> codes,
                 Total& totalSum) {
  const RowWindow window{
      row.data(), row.size(), nums.data(), codes.data(), {symbolIndexes[0], symbolIndexes[1], symbolIndexes[2]}};
  totalSum.add(kernel.sumTouching(window, LongSink{&addLong, &totalSum}));
}

}  // namespace

Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers) {
  return sumAdjacent(lines, numbers, bestKernel());
}

Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers, const Kernel& kernel) {
  Total totalSum;
  const std::size_t numLines = lines.size();
  if (numLines == 0) return totalSum;
  std::size_t longest = 0;
  for (const Row row : lines) longest = std::max(longest, row.size());
  const std::size_t slotWords = maskWords(longest) + 2;
  const std::vector<std::uint64_t> absent(slotWords);

  if (numLines == 1) {
    RowMasks only(slotWords);
    classifyInto(kernel, lines[0], only);
    addTouching(kernel, lines[0], only.nums, {only.symbols.data(), absent.data(), absent.data()}, numbers[0], totalSum);
    return totalSum;
  }

  // First row: its own symbol runs, then those of the row below.
  {
    RowMasks first(slotWords);
    RowMasks second(slotWords);
    classifyInto(kernel, lines[0], first);
    classifyInto(kernel, lines[1], second);
    const std::vector<std::uint64_t>& firstLineNums = first.nums;
    const std::uint64_t* const firstLineSymbolsIndex = first.symbols.data();
    const std::uint64_t* const secondLineSymbolsIndex = second.symbols.data();
    addTouching(kernel, lines[0], firstLineNums, {firstLineSymbolsIndex, secondLineSymbolsIndex, absent.data()},
                numbers[0], totalSum);
  }

  // Middle rows: the row above, the row itself, the row below (currentLineNums against
  // previousLineIndex, currentLineIndex and nextLineIndex), all in one call to the kernel.
  {
    std::vector<std::uint64_t> masks(8 * slotWords);
    const MiddleRows middle{lines.data(),
                            numLines,
                            numbers.codes(),
                            numbers.rowEnds(),
                            masks.data(),
                            slotWords,
                            LongSink{&addLong, &totalSum}};
    totalSum.add(kernel.sumMiddleRows(middle));
  }

  // Last row: its own symbol runs, then those of the row above.
  {
    RowMasks last(slotWords);
    RowMasks notLast(slotWords);
    classifyInto(kernel, lines[numLines - 1], last);
    classifyInto(kernel, lines[numLines - 2], notLast);
    const std::vector<std::uint64_t>& lastLineNums = last.nums;
    const std::uint64_t* const lastLineSymbolsIndex = last.symbols.data();
    const std::uint64_t* const notLastLineSymbolsIndex = notLast.symbols.data();
    addTouching(kernel, lines[numLines - 1], lastLineNums,
                {lastLineSymbolsIndex, notLastLineSymbolsIndex, absent.data()}, numbers[numLines - 1], totalSum);
  }
  return totalSum;
}

}  // namespace schema
