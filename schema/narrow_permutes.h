#pragma once

// A way of marking a chunk of narrow rows all at once, 64 bytes at a time with no loop over its
// rows, for a vector target: it costs the same for every word, where the row by row marking of
// schema/narrow_rows.h costs a few mispredicted branches for every row of mixed widths, so it wins
// where rows are short (several times over with AVX-512's permutes across 64 bytes, less with
// AVX2's shuffles within 16); written once over the byte lanes of schema/word_bytes.h, and run
// over their portable form by the tests.
//
// Like the rest of the walk, these helpers are static (or templates over the target) so that each
// kernel file keeps a copy built for its own instruction set.

#include <cstddef>
#include <cstdint>

#include "schema/masks.h"
#include "schema/narrow_rows.h"
#include "schema/rule.h"
#include "schema/walk_state.h"
#include "schema/word_bytes.h"

namespace schema::walk {

// The line feeds around each byte of a word whose line feeds are `lineFeeds`, as positions the
// way the step that takes them first counts them: `before`, each byte's last line feed before it,
// as in the word after the one marked (its byte c at 192 + c), or `lastBefore` where the word has
// none before the byte; `from`, each byte's first line feed at or after it, as in the word marked
// (byte c at 128 + c), or `nextAfter` where it has none from the byte on.
template <WordBytes Bytes>
struct LineFeedsAround {
  Bytes before;
  Bytes from;
};
template <WordBytes Bytes>
static inline LineFeedsAround<Bytes> lineFeedsAround(std::uint64_t lineFeeds, int lastBefore, int nextAfter) {
  if constexpr (RankingBytes<Bytes>) {
    // Byte i's line feeds are those of rank r - 1 and r in the word, r the count of those before
    // it, looked up in the word's line feeds packed in order: no six steps one after another, as
    // the running maxima and minima below take. Packed twice, each in its own positions, so that
    // `before`, which the step that makes it takes, waits for nothing of the word after.
    const Bytes ranks = Bytes::rankBelow(lineFeeds);
    const Bytes packed = Bytes::compress(lineFeeds, Bytes::columns() + Bytes::splat(192), Bytes::splat(0));
    // The packed line feeds one lane on, with `lastBefore` ahead of them.
    const Bytes packedBefore = Bytes::pickAhead(Bytes::splat(lastBefore), Bytes::columns() + Bytes::splat(63), packed);
    const Bytes packedFrom = Bytes::compress(lineFeeds, Bytes::columns() + Bytes::splat(128), Bytes::splat(nextAfter));
    return {Bytes::lookup(packedBefore, ranks), Bytes::lookup(packedFrom, ranks)};
  } else {
    // A line feed's position goes to the byte after it, and each byte keeps the greatest found at
    // or before it; the same from the other end for the first at or after it.
    return {
        Bytes::runningMax(Bytes::keep(lineFeeds << 1, Bytes::columns() + Bytes::splat(191), Bytes::splat(lastBefore))),
        Bytes::runningMin(Bytes::keep(lineFeeds, Bytes::columns() + Bytes::splat(128), Bytes::splat(nextAfter)))};
  }
}

// The position of the first line feed of the word after, `lineFeeds`, or 255 where it has none.
static inline int firstAfter(std::uint64_t lineFeeds) {
  return lineFeeds != 0 ? 192 + __builtin_ctzll(lineFeeds) : 255;
}

// Marks the counted numbers of the chunk's bytes [from, to), in a chunk of narrow rows, 64 bytes
// at a time. Each byte finds its row's line feeds, the one before it (e) and the one at or after
// it (n), and e's own line feed before (the row above's, e2): column c of the row above is byte
// e2 + 1 + c, there while it comes before e, and column c of the row below is byte n + 1 + c,
// there while its last line feed before is n. A narrow row's neighbours lie within 64 bytes, so
// every position fits a byte counted from 128 bytes before the word marked: the word before it
// at 64-127, the word at 128-191, the word after at 192-255; and the byte of a row above or below
// that a byte looks up lies at most 64 bytes before or after it, within the window of a pick
// ahead. Then the run starts of those three rows, taken together, make the near columns as in a
// row of its own. Each word's line feeds are made in the step of the word before it, where the row
// below first looks at them, so that the steps of one word overlap the work of the one before.
// Where every row of the bytes [from, to) is at most kReach bytes with its line feed, one or two
// pieces of 16 (kPiece), a byte's line feed before it and the byte below it lie within as many
// pieces of it: the picks look in two or three pieces, not five, which costs less where lanes
// pick by pieces. With kFindsReach it returns the least reach that every row fits, kPiece, twice
// that or kNarrowStride, from the strides of the bytes' rows, which the caller checks against
// kReach; without, kNarrowStride. (Called once a chunk, and kept out of the walk's other loops,
// whose registers it would crowd.)
template <WordBytes Bytes, std::size_t kReach = kNarrowStride, bool kFindsReach = false>
[[gnu::noinline]] static std::size_t markNarrowRowsAtOnce(WalkState& state, std::size_t from, std::size_t to) {
  // The picks' windows, as pickAhead takes them: from the piece kReach before a byte's own for
  // the row above, and from its own for the row below.
  constexpr int kSpan = kReach == kPiece ? 32 : kReach == 2 * kPiece ? 48 : 80;
  constexpr int kAboveFrom = kSpan == 80 ? 0 : 64 - static_cast<int>(kReach);
  const std::uint64_t* const lineFeeds = state.lineFeeds + kLeadWords;
  const std::uint64_t* const starts = state.starts + kLeadWords;
  const std::uint64_t* const digits = state.digits + kLeadWords;
  std::uint64_t* const ends = state.ends + kLeadWords;
  const Bytes here = Bytes::columns() + Bytes::splat(128);
  const Bytes word = Bytes::splat(64);
  // Before the chunk's first byte, at 127, stands a line feed, and the row above it begins there
  // too: a row of no bytes.
  Bytes before = Bytes::splat(127);
  const LineFeedsAround<Bytes> aroundFirstWord = lineFeedsAround<Bytes>(lineFeeds[0], 191, firstAfter(lineFeeds[1]));
  Bytes at = aroundFirstWord.before - word;
  int lastBefore = lineFeeds[0] != 0 ? 191 - __builtin_clzll(lineFeeds[0]) : 127;
  // Each byte's line feed at or after it, also made a word ahead.
  Bytes lineFeedAt = aroundFirstWord.from;
  typename Bytes::BitTable startsBefore = Bytes::bitTable(0);
  typename Bytes::BitTable startsAt = Bytes::bitTable(starts[0]);
  typename Bytes::BitTable startsAfter = Bytes::bitTable(starts[1]);
  // The run starts of the three rows at each column of the word before, its line feeds, and the
  // starts of the word before that which count for its first byte.
  std::uint64_t threeBefore = 0;
  std::uint64_t lineFeedsOfBefore = 0;
  std::uint64_t leftOfBefore = 0;
  bool carry = false;
  [[maybe_unused]] Bytes widest = Bytes::splat(0);  // the greatest stride of each lane's rows
  const std::size_t last = (to - 1) / 64;
  for (std::size_t w = 0; w <= last + 1; ++w) {
    if constexpr (kFindsReach) {
      // The stride of each byte's row: its line feed at or after it less the one before it (where
      // the last row has none, more than any narrow row's). Past `to`, none.
      if (w < last) {
        widest = Bytes::max(widest, lineFeedAt - at);
      } else if (w == last) {
        widest = Bytes::max(widest, Bytes::keep(wordBitsIn(w, from, to), lineFeedAt - at, Bytes::splat(0)));
      }
    }
    const std::uint64_t next = lineFeeds[w + 1];
    const LineFeedsAround<Bytes> around = lineFeedsAround<Bytes>(next, lastBefore, firstAfter(lineFeeds[w + 2]));
    const Bytes after = around.before;
    const Bytes above = Bytes::template pickAhead<kAboveFrom, kSpan>(before, at - word, at) + (here - at);
    const Bytes below = here + (lineFeedAt - at);
    const std::uint64_t inAbove = Bytes::below(above, at);
    const std::uint64_t inBelow =
        Bytes::equal(Bytes::template pickAhead<0, kSpan>(at, below - Bytes::splat(128), after), lineFeedAt);
    const std::uint64_t three = starts[w] | (inAbove & Bytes::bitsAt(startsAt, above, startsBefore)) |
                                (inBelow & Bytes::bitsAt(startsAt, below, startsAfter));
    if (w > 0) {
      // The word before, now that the starts of the word after it are known: a column is near a
      // start of the three rows at it, or one column to the right, or one to the left within the
      // row (not across the line feed before it).
      const std::size_t marked = w - 1;
      const std::uint64_t near = threeBefore | (threeBefore >> 1) | (three << 63) |
                                 ((threeBefore & ~lineFeedsOfBefore) << 1) | (leftOfBefore >> 63);
      const std::uint64_t rowDigits = digits[marked] & wordBitsIn(marked, from, to);
      if (rowDigits != 0 || carry) ends[marked] |= endsOfNear(Word{rowDigits}, Word{near}, carry).bits;
      leftOfBefore = threeBefore & ~lineFeedsOfBefore;
    }
    threeBefore = three;
    lineFeedsOfBefore = lineFeeds[w];
    // On to the next word: every position 64 less.
    before = at - word;
    at = after - word;
    lastBefore = next != 0 ? 191 - __builtin_clzll(next) : lastBefore - 64;
    lineFeedAt = around.from;
    startsBefore = startsAt;
    startsAt = startsAfter;
    startsAfter = Bytes::bitTable(starts[w + 2]);
  }
  if (carry) ends[last + 1] |= 1;
  if constexpr (kFindsReach) {
    std::uint8_t strides[64];
    widest.store(strides);
    std::size_t stride = 0;
    for (const std::uint8_t lane : strides) stride = lane > stride ? lane : stride;
    return stride <= kPiece ? kPiece : stride <= 2 * kPiece ? 2 * kPiece : kNarrowStride;
  }
  return kNarrowStride;
}

// Marks as markNarrowRowsAtOnce does, its picks looking in as few pieces as the rows' reach
// allows: for lanes whose picks cost less in a smaller window (AVX2's, which shuffle within 16
// bytes). The reach is taken to be that of the chunk before (state.narrowReach), found again while
// the chunk is marked, and where it is wider the chunk is marked again with the reach found. The
// chunk is chosen for as a whole rather than each word on its own, which rows of mixed widths
// would mispredict (bench/README.md).
template <WordBytes Bytes>
static void markNarrowRowsAtOnceByReach(WalkState& state, std::size_t from, std::size_t to) {
  auto markWith = [&](std::size_t reach) {
    return reach == kPiece       ? markNarrowRowsAtOnce<Bytes, kPiece, true>(state, from, to)
           : reach == 2 * kPiece ? markNarrowRowsAtOnce<Bytes, 2 * kPiece, true>(state, from, to)
                                 : markNarrowRowsAtOnce<Bytes, kNarrowStride, true>(state, from, to);
  };
  const std::size_t found = markWith(state.narrowReach);
  if (found > state.narrowReach) {
    clearEnds(state, from, to);
    markWith(found);
  }
  state.narrowReach = found;
}

}  // namespace schema::walk
