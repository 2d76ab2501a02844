#pragma once

// The walk over the rows of the schema, written once for every target.
//
// Words, one meaning each:
// - row: the bytes between two line feeds; its width is its bytes without the line feed, its
//   stride its width and the line feed, the distance from its start to the next row's;
// - word: 64 bytes of text, and the 64 bits of a mask that stand for them, bit b for byte b;
// - group: eight words of a mask, which the row marking takes at once (schema/word_group.h);
// - block: the kScanBlock words the scan classifies before it takes their rows;
// - chunk: the whole rows, at most kChunkBytes, that the walk takes at a time;
// - run: rows of one stride next to each other in the chunk's row table;
// - target: an instruction set the walk is compiled for (scalar, sse2, avx2, avx512, neon), whose file
//   in schema/ is named for it; the walk compiled for it is its kernel (schema/kernels.h).
//
// It takes the text a chunk at a time and makes three passes over each chunk while it is in the
// cache:
// - classify every byte once, 64 at a time, into masks of digits and of symbol-run starts in
//   text order, and find the rows' line feeds, which give the row table (scanChunk, schema/scan.h);
// - decide every row from its masks and those of the rows above and below it, read from the
//   chunk's masks at the rows' starts, and mark the end of each number that counts (markChunk,
//   schema/marking.h);
// - read the values of the marked numbers from their digits (addCounted, schema/values.h).
// The last row of a chunk waits for the row below it, so the next chunk begins at the row before
// it, which stands above it and is not summed again; the masks of those two rows are kept for it
// (keepClassified) rather than classified again.
//
// The rule: which numbers count is decided by one rule (schema/rule.h), written once over a group
// of words of the masks. The layer: a target gives the group over its own registers
// (schema/word_group.h), and the row marking is written once over it; a vector target may also
// give byte lanes (schema/word_bytes.h), over which narrow rows are marked all at once, and lanes
// of numbers (schema/number_lanes.h, schema/wide_number_lanes.h), over which counted numbers are
// valued in bulk, each with a portable form that the tests run. The seam: one place,
// schema/marking.h, chooses how each run of rows is marked (markChunk for the chunk, markRows for
// the runs of its row table). The ways, each in a file of its own:
// - rows of one width between rows as wide, as one stream of bits, the rows above and below being
//   the same masks one stride away, a group of words at a time (schema/stream.h);
// - a row among rows of other widths: up to kShortRow columns in one word (in markRows, which
//   reads each row's run starts once for the row itself and the rows beside it), a longer one as
//   a group of words or in steps of kShortRow columns (schema/row.h);
// - a chunk of narrow rows, which needs no row table: the rows beside each row gathered row by row
//   from their line feeds and the rule taken a word at a time, or, where no row has more than one
//   byte, a word of rows at a time (schema/narrow_rows.h); or all at once by a vector target, over
//   its byte lanes (schema/narrow_permutes.h).
//
// What a target provides, as members of a type declared in an unnamed namespace of its kernel
// file (so that every instantiation has internal linkage and keeps the instruction set its file is
// compiled for):
//
// | member                                                   | needed | kernels                          |
// |----------------------------------------------------------|--------|----------------------------------|
// | classify64(p, digits, symbols, lineFeeds)                | yes    | scalar, sse2, avx2, avx512, neon |
// | Returns, noReturns, anyReturns, classifyWithoutReturns64 | no     | sse2, avx2, avx512, neon         |
// | Group, SmallGroup, kRowsByGroup                          | yes    | scalar, sse2, avx2, avx512, neon |
// | shortSum64(p, noneBefore, lastDigits, digits)            | no     | sse2                             |
// | Sums, weighDigits64, sumCounted64, addSums               | no     | avx2, avx512, neon               |
// | markNarrowRows(state, from, to)                          | no     | avx2, avx512, neon               |
//
// classify64 sets one bit per byte of the 64 at p, bit i for p[i]: in `digits` for '0' to '9', in
// `symbols` for the symbol bytes (schema/tokens.h) that belong to rows, all but line feeds and a
// carriage return just before one (which it reads p[64] to see), in `lineFeeds` for '\n'.
// classifyWithoutReturns64, described at ClassifiesWithoutReturns (schema/scan.h), is the same
// for text without carriage returns, which the scan takes until it meets one; the vector targets
// make both from one classifyBytes of their own (walk::ClassifiesBothWays).
// Group is the target's vector layer, or walk::PortableGroup, and SmallGroup a group of fewer
// words where the target has one (or Group again), for the rows that fit it; kRowsByGroup says
// whether rows of more than kShortRow columns are marked a group at a time, which pays only where
// the group is a vector. The value hooks are described at HasShortSum and KeepsSums
// (schema/values.h): shortSum64 and weighDigits64 take the counted numbers of one to three digits,
// sumCounted64 those of more; a target without them has those numbers read on their own. AVX2 and
// NEON take them from LaneSums, four numbers at a time over lanes of numbers
// (schema/number_lanes.h), and AVX-512 from WideLaneSums, eight at a time over wide lanes whose
// bytes byte permutes pick out (schema/wide_number_lanes.h); the tests run both over portable
// lanes. markNarrowRows, described at MarksNarrowRows, is a way a vector target takes: AVX2,
// AVX-512 and NEON run markNarrowRowsAtOnce (schema/narrow_permutes.h) over their byte lanes, AVX2
// and NEON with their picks in two or three pieces of 16 where every row fits one or two (NEON
// only where rows are shorter than AVX2 takes so), AVX-512 with each byte's line feeds looked up by
// their ranks; the tests run both over the portable lanes. (SSE2 has no byte shuffle, and keeps
// the rows one by one.)

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "schema/kernels.h"
#include "schema/limits.h"
#include "schema/marking.h"
#include "schema/scan.h"
#include "schema/values.h"
#include "schema/walk_state.h"

namespace schema::walk {

// Moves the masks of the chunk's bytes [from, to), whole rows that the scan classified, to the
// front of the masks for the next chunk, which begins at `from`: whole words of them, which the
// next scan does not classify again. Rows as long as a good part of a chunk would otherwise have
// the two rows each chunk shares with the next classified twice.
static inline void keepClassified(WalkState& state, std::size_t from, std::size_t to) {
  assert(from <= to);
  const std::size_t words = (to - from) / 64;
  const std::size_t shift = from % 64;
  for (std::uint64_t* const mask : {state.digits, state.starts, state.lineFeeds}) {
    std::uint64_t* const into = mask + kLeadWords;
    const std::uint64_t* const source = into + from / 64;
    if (shift == 0) {
      std::memmove(into, source, words * sizeof *into);
      continue;
    }
    // Each word is read before the word below it is written, so the two may overlap.
    std::uint64_t low = source[0];
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t high = source[w + 1];
      into[w] = (low >> shift) | (high << (64 - shift));
      low = high;
    }
  }
  state.classified = 64 * words;
}

template <class Target>
std::size_t advance(WalkState& state, const char* text, std::size_t available, bool atEnd) {
  // The text goes on from where release() left it, and never shrinks.
  assert(available >= state.searched && state.next <= available);
  if (state.done) return 0;
  // Nothing to walk until a row ends, or one grows too long to fit.
  if (const void* lineFeed = ::memrchr(text + state.searched, '\n', available - state.searched)) {
    state.lineEnd = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text) + 1;
  } else if (!atEnd && available - state.lineEnd <= kMaxRowBytes) {
    state.searched = available;
    return 0;
  }
  state.searched = available;

  for (;;) {
    const Scan scan = scanChunk<Target>(state, text, available, atEnd);
    // The chunk's first row is summed already when it stands above the next.
    const std::size_t first = state.hasAbove ? 1 : 0;
    if (scan.tooLong != 0) return state.summed - first + scan.tooLong;
    // Each row but the input's last waits for the row below it.
    if (scan.rows < first + (scan.reachesEnd ? 1 : 2)) {
      state.done = scan.reachesEnd;
      return 0;
    }
    const std::size_t last = scan.reachesEnd ? scan.rows - 1 : scan.rows - 2;
    const RowBounds rows = rowBounds(state, scan, first, last, available - state.next);
    // A chunk without a digit or without a run start has nothing to mark or value.
    if (scan.mayCount) {
      markChunk<Target>(state, scan, rows, first, last, scan.reachesEnd ? available - state.next : scan.wholeEnd);
      // The next chunk's scan reads on from the last line feed this one took.
      const std::size_t scanned = std::min(available, state.next + scan.wholeEnd);
      addCounted<Target>(state, text + state.next, state.next, rows.from / 64, (rows.to - 1) / 64, text + scanned,
                         std::min(available - scanned, kChunkBytes));
    }

    state.summed += last + 1 - first;
    if (scan.reachesEnd) {
      state.done = true;
      return 0;
    }
    keepClassified(state, rows.lastStart, scan.wholeEnd);
    state.next += rows.lastStart;
    state.hasAbove = true;
    if (!scan.cut) return 0;
  }
}

// A target's classification without carriage returns, as a kernel offers it.
template <ClassifiesWithoutReturns Target>
bool classifiedWithoutReturns(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds) {
  typename Target::Returns returns = Target::noReturns();
  Target::classifyWithoutReturns64(p, digits, symbols, lineFeeds, returns);
  return Target::anyReturns(returns);
}

// The kernel made of the walk above for one target.
template <class Target>
constexpr Kernel kernelFor(std::string_view name) {
  if constexpr (ClassifiesWithoutReturns<Target>) {
    return {name, &advance<Target>, &Target::classify64, &classifiedWithoutReturns<Target>};
  } else {
    return {name, &advance<Target>, &Target::classify64, nullptr};
  }
}

}  // namespace schema::walk
