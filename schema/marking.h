#pragma once

// The seam between the scan and the ways of marking rows: which way marks each run of rows.
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set, and call the compiler's builtins
// rather than the inline functions of <bit>, whose one definition the linker could take from any
// kernel file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "schema/masks.h"
#include "schema/narrow_rows.h"
#include "schema/row.h"
#include "schema/row_table.h"
#include "schema/rule.h"
#include "schema/scan.h"
#include "schema/stream.h"
#include "schema/walk_state.h"

namespace schema::walk {

// Marks the counted numbers of rows `first` to `last` of the chunk. Rows of one width between
// rows as wide go as one stream (markStream); other rows of up to kShortRow bytes take one load
// of each mask, from their column -1 so that the near columns of all their digits lie in it, and
// each row's run starts read once serve as the row below, the row itself and the row above in
// turn; longer rows go as one group of words where the target's group is a vector and the row
// fits it (markRowGroup), or else kShortRow columns a step (markRow).
template <class Target>
[[gnu::noinline]] static void markRows(WalkState& state, std::size_t first, std::size_t last) {
  // Bit k: a run of the row of `bytes` bytes at `start` starts at column k - 1.
  // (lowBits, but for a count never below 1: one compare the less in this loop.)
  auto startsOf = [&](std::size_t start, std::size_t bytes) {
    const std::uint64_t from = bitsNear(state.starts, static_cast<std::ptrdiff_t>(start) - 1);
    return bytes + 1 >= 64 ? from : from & ((std::uint64_t{1} << (bytes + 1)) - 1);
  };
  // None above the first row of the input, which a stream cannot start from.
  std::size_t widthAbove = kNoWidth;
  std::size_t startAbove = 0;
  std::uint64_t above = 0;
  RowCursor below(state, first > 0 ? first - 1 : first);
  if (first > 0) {
    startAbove = below.start();
    widthAbove = below.stride() - 1;
    above = startsOf(startAbove, widthAbove);
    below.next();
  }
  std::size_t startHere = below.start();
  std::size_t widthHere = below.stride() - 1;
  std::uint64_t here = startsOf(startHere, widthHere);
  below.next();
  for (std::size_t i = first; i <= last; ++i) {
    const std::size_t startBelow = below.start();
    const std::size_t widthBelow = below.stride() - 1;
    const std::uint64_t rowBelow = startsOf(startBelow, widthBelow);
    if (widthAbove == widthHere && widthHere == widthBelow) {
      // Rows i - 1, i and i + 1 are as wide: the stream takes row i up to the last but one of the
      // run of row i + 1, beyond which the cursor cannot see how wide the rows are.
      const std::size_t end = std::min(i + below.leftInRun(), last + 1);  // past the stream's rows
      const std::size_t stride = widthHere + 1;
      // Rows of no bytes have nothing to mark.
      if (widthHere != 0) markStream<Target>(state, startHere, startHere + (end - 1 - i) * stride + widthHere, stride);
      below.skip(end - i);
      startAbove = startHere + (end - 1 - i) * stride;
      startHere = startAbove + stride;
      widthHere = below.start() - startHere - 1;  // the row at `end`, up to the cursor's
      above = startsOf(startAbove, widthAbove);
      here = startsOf(startHere, widthHere);
      i = end - 1;
      continue;
    }
    if (widthHere > kShortRow) {
      const RowSpan spanAbove = widthAbove != kNoWidth ? RowSpan{startAbove, widthAbove} : RowSpan{};
      const RowSpan row{startHere, widthHere};
      const RowSpan spanBelow{startBelow, widthBelow};
      // As one group where it fits one and the group is a vector, the smaller group first: in
      // plain code a group of eight words does more work than the steps that most such rows need.
      using SmallGroup = typename Target::SmallGroup;
      using Group = typename Target::Group;
      if (Target::kRowsByGroup && widthHere <= kRowOf<SmallGroup>) {
        markRowGroup<SmallGroup>(state, spanAbove, row, spanBelow);
      } else if (Target::kRowsByGroup && widthHere <= kRowOf<Group>) {
        markRowGroup<Group>(state, spanAbove, row, spanBelow);
      } else {
        markRow(state, spanAbove, row, spanBelow);
      }
    } else if (const std::uint64_t digits = bitsNear(state.digits, static_cast<std::ptrdiff_t>(startHere)) &
                                            ((std::uint64_t{1} << widthHere) - 1);
               digits != 0) {
      // Digits of at most kShortRow bits: no carry out of the word.
      bool noCarry = false;
      const std::uint64_t ends = countedEndsFromColumnBefore(digits, above | here | rowBelow, noCarry);
      if (ends != 0) addBits(state.ends, startHere, ends);
    }
    above = here;
    here = rowBelow;
    widthAbove = widthHere;
    widthHere = widthBelow;
    startAbove = startHere;
    startHere = startBelow;
    below.next();
  }
}

// The one place that chooses how the rows of a chunk are marked, from the scan's verdict, and
// marks them: the ends of rows `first` to `last`, which lie in `rows`, are cleared and then set.
// A chunk of narrow rows has no row table: where no row has more than one byte, a word of rows at
// a time; else all at once by a target that can, where its rows are short enough for that to pay,
// or row by row. Other chunks go through their
// row table (markRows), which chooses for each run of rows. `classified` is the end of the
// chunk's bytes that the scan classified. (Called once a chunk; kept out of advance so that the
// values pass there keeps its registers.)
template <class Target>
[[gnu::noinline]] static void markChunk(WalkState& state, const Scan& scan, const RowBounds& rows, std::size_t first,
                                        std::size_t last, std::size_t classified) {
  clearEnds(state, rows.from, rows.to);
  if (!scan.narrow) {
    markRows<Target>(state, first, last);
  } else if (rowsOfAtMostOneByte(state, classified)) {
    markRowsOfAtMostOneByte(state, rows.from, rows.to);
  } else if constexpr (MarksNarrowRows<Target>) {
    // Where the rows average at most Target::kStrideAtOnce bytes with their line feeds.
    if (rows.to - rows.from <= Target::kStrideAtOnce * (last + 1 - first)) {
      Target::markNarrowRows(state, rows.from, rows.to);
    } else {
      markNarrowRows(state, rows.from, rows.to);
    }
  } else {
    markNarrowRows(state, rows.from, rows.to);
  }
}

}  // namespace schema::walk
