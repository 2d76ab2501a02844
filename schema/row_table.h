#pragma once

// The chunk's row table, as the scan leaves it: runs of rows of one stride, gone through in
// order, and the bounds of the rows a chunk walks, from the table or from the line feeds kept.
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set, and call the compiler's builtins
// rather than the inline functions of <bit>, whose one definition the linker could take from any
// kernel file.

#include <cstddef>
#include <cstdint>

#include "schema/scan.h"
#include "schema/walk_state.h"

namespace schema::walk {

// Goes through the rows of the chunk's runs in order, the two rows of no bytes after its last.
class RowCursor {
 public:
  RowCursor(const WalkState& state, std::size_t row) : state_(state) { skip(row); }
  [[nodiscard]] std::size_t start() const { return start_; }
  [[nodiscard]] std::size_t stride() const { return state_.runStride[run_]; }
  // The rows from this one to the last of its run.
  [[nodiscard]] std::size_t leftInRun() const { return state_.runRows[run_] - index_; }
  void next() {
    if (++index_ < state_.runRows[run_]) {
      start_ += state_.runStride[run_];
    } else {
      ++run_;
      index_ = 0;
      start_ = state_.runStart[run_];
    }
  }
  // Moves `rows` rows on.
  void skip(std::size_t rows) {
    while (rows >= leftInRun()) {
      rows -= leftInRun();
      ++run_;
      index_ = 0;
      start_ = state_.runStart[run_];
    }
    index_ += rows;
    start_ += rows * state_.runStride[run_];
  }

 private:
  const WalkState& state_;
  std::size_t run_ = 0;
  std::size_t index_ = 0;
  std::size_t start_ = state_.runStart[0];
};

// Where the rows a chunk walks lie: from the start of the first to past the last one's line
// feed, and where the last one starts.
struct RowBounds {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t lastStart = 0;
};

// The bounds of rows `first` to `last` of the row table.
static inline RowBounds tableBounds(const WalkState& state, std::size_t first, std::size_t last) {
  RowBounds bounds;
  RowCursor row(state, first);
  bounds.from = row.start();
  row.skip(last - first);
  bounds.lastStart = row.start();
  row.next();
  bounds.to = row.start();
  return bounds;
}

// The byte one past the last line feed before byte `at` of a chunk (0 where there is none), from
// the line feeds kept.
static inline std::size_t rowStartBefore(const WalkState& state, std::size_t at) {
  const std::uint64_t* const lineFeeds = state.lineFeeds + kLeadWords;
  std::size_t w = at / 64;
  std::uint64_t bits = at % 64 == 0 ? 0 : lineFeeds[w] & ((std::uint64_t{1} << (at % 64)) - 1);
  while (bits == 0) {
    if (w == 0) return 0;
    bits = lineFeeds[--w];
  }
  return 64 * w + 64 - static_cast<std::size_t>(__builtin_clzll(bits));
}

// The bounds of the rows a chunk of narrow rows walks, from row `first` (0 or 1) to the last of
// the input or the last but one of the chunk, of a chunk of `have` bytes.
static inline RowBounds narrowBounds(const WalkState& state, const Scan& scan, std::size_t first, std::size_t have) {
  RowBounds bounds;
  bounds.from = first == 0 ? 0 : static_cast<std::size_t>(__builtin_ctzll(state.lineFeeds[kLeadWords])) + 1;
  if (scan.reachesEnd && scan.wholeEnd < have) {  // a last row without a line feed
    bounds.to = have;
    bounds.lastStart = scan.wholeEnd;
  } else {
    // The last row walked ends at the last line feed taken, or, with a row after it that waits
    // for the row below, at the line feed before.
    bounds.to = scan.reachesEnd ? scan.wholeEnd : rowStartBefore(state, scan.wholeEnd - 1);
    bounds.lastStart = rowStartBefore(state, bounds.to - 1);
  }
  return bounds;
}

// The bounds of rows `first` to `last` of a chunk of `have` bytes: from its row table, or, in a
// chunk of narrow rows, from its line feeds.
static inline RowBounds rowBounds(const WalkState& state, const Scan& scan, std::size_t first, std::size_t last,
                                  std::size_t have) {
  return scan.narrow ? narrowBounds(state, scan, first, have) : tableBounds(state, first, last);
}

}  // namespace schema::walk
