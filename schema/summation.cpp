#include "schema/summation.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "schema/kernels.h"

namespace schema {

namespace {

// One row's tokens as bit masks (see kernels.h). In `nums` every number span is a run of set
// bits; `symbols` marks the start column of every symbol run, which is all the test looks at.
struct RowMasks {
  std::vector<std::uint64_t> nums;
  std::vector<std::uint64_t> symbols;
};

using Mask = std::span<const std::uint64_t>;

void classifyInto(const Kernel& kernel, Row row, RowMasks& masks) {
  masks.nums.resize(maskWords(row.size()));
  masks.symbols.resize(masks.nums.size());
  kernel.classify(row.data(), row.size(), masks.nums.data(), masks.symbols.data());
}

// Adds to `totalSum` the value of each number span of `row` (the runs of `nums`, paired in order
// with `codes`) beside which a run of one of `symbolIndexes` starts: at a column from one left of
// the span to one right of it. An empty mask stands for an absent row.
void addTouching(const Kernel& kernel, Row row, Mask nums, const std::array<Mask, 3>& symbolIndexes,
                 std::span<const NumberCode> codes, std::vector<std::uint32_t>& longEnds, Total& totalSum) {
  if (longEnds.size() < row.size() / 2 + 1) longEnds.resize(row.size() / 2 + 1);
  RowWindow window{row.data(), row.size(), nums.data(), codes.data(), {}, {}};
  for (std::size_t i = 0; i < symbolIndexes.size(); ++i) {
    window.symbols[i] = symbolIndexes[i].data();
    window.symbolWords[i] = symbolIndexes[i].size();
  }
  std::size_t longCount = 0;
  totalSum.add(kernel.sumTouching(window, longEnds.data(), longCount));
  for (std::size_t i = 0; i < longCount; ++i) totalSum.addDigits(longDigits(row, longEnds[i]));
}

}  // namespace

Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers) {
  return sumAdjacent(lines, numbers, bestKernel());
}

Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers, const Kernel& kernel) {
  Total totalSum;
  const std::size_t numLines = lines.size();
  if (numLines == 0) return totalSum;
  std::vector<std::uint32_t> longEnds;  // room for the kernel, grown to the longest row

  // The masks of three neighbouring rows. Each row is classified once, as it enters the window
  // from below, and its masks serve while it is the row below, the row itself and the row above.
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
    addTouching(kernel, lines[0], current->nums, {current->symbols, Mask{}, Mask{}}, numbers[0], longEnds, totalSum);
    return totalSum;
  }
  classifyInto(kernel, lines[1], *below);

  // First row: its own symbol runs, then those of the row below.
  {
    const Mask firstLineNums = current->nums;
    const Mask firstLineSymbolsIndex = current->symbols;
    const Mask secondLineSymbolsIndex = below->symbols;
    addTouching(kernel, lines[0], firstLineNums, {firstLineSymbolsIndex, secondLineSymbolsIndex, Mask{}}, numbers[0],
                longEnds, totalSum);
  }

  // Middle rows: the row above, the row itself, the row below.
  for (std::size_t i = 1; i + 1 < numLines; ++i) {
    moveDown();
    classifyInto(kernel, lines[i + 1], *below);
    const Mask currentLineNums = current->nums;
    const Mask previousLineIndex = above->symbols;
    const Mask currentLineIndex = current->symbols;
    const Mask nextLineIndex = below->symbols;
    addTouching(kernel, lines[i], currentLineNums, {previousLineIndex, currentLineIndex, nextLineIndex}, numbers[i],
                longEnds, totalSum);
  }

  // Last row: its own symbol runs, then those of the row above.
  moveDown();
  {
    const Mask lastLineNums = current->nums;
    const Mask lastLineSymbolsIndex = current->symbols;
    const Mask notLastLineSymbolsIndex = above->symbols;
    addTouching(kernel, lines[numLines - 1], lastLineNums, {lastLineSymbolsIndex, notLastLineSymbolsIndex, Mask{}},
                numbers[numLines - 1], longEnds, totalSum);
  }
  return totalSum;
}

}  // namespace schema
