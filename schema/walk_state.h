#pragma once

// What the walk keeps between two pieces of text: the masks and the row table of the chunk it is
// walking, where the next chunk begins, and the total so far.

#include <cstddef>
#include <cstdint>

#include "schema/limits.h"
#include "schema/total.h"

namespace schema {

// The walk takes the text a chunk of whole rows at a time: at most this many bytes, which hold
// the three longest rows (a row and the rows above and below it) with room to spare, and small
// enough that the chunk's text and masks stay in the cache between its passes.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
// At most this many runs of rows a chunk: the row table's size.
inline constexpr std::size_t kChunkRuns = 4096;
// The clear words before a chunk's first mask word, which the stream of rows of one width reads
// as the bits before its first row, and the words after its last, which a row's masks are read
// from when they are taken a whole word at a time from any bit, or a group of eight words at a time
// from the start of the rows after the last (schema/row.h, markRowGroup): that start may be the
// chunk's last byte, and eight words from a bit, with the one after them that a funnel shift reads,
// are nine words from its word; ten leave one to spare.
inline constexpr std::size_t kLeadWords = 2;
inline constexpr std::size_t kTrailWords = 10;
inline constexpr std::size_t kChunkWords = kLeadWords + kChunkBytes / 64 + kTrailWords;
// A piece of 16 bytes: where the rows of a chunk of narrow rows are at most one or two pieces wide
// with their line feeds, the line feed before each byte and its neighbour below lie within as many
// pieces of it (schema/narrow_permutes.h).
inline constexpr std::size_t kPiece = 16;

struct WalkState {
  // The chunk's masks, in text order: bit b of word w (counted from kLeadWords) stands for byte
  // 64 w + b of the chunk.
  std::uint64_t digits[kChunkWords] = {};  // the bytes that are digits
  std::uint64_t starts[kChunkWords] = {};  // the first byte of each symbol run within a row
  std::uint64_t ends[kChunkWords] = {};    // the byte just past each number that counts
  // The line feeds, from which a chunk of narrow rows is walked with no row table (schema/walk.h).
  std::uint64_t lineFeeds[kChunkWords] = {};
  // The chunk's rows, as runs of rows of one stride (a row's bytes and its line feed): run k has
  // runRows[k] rows, the first at byte runStart[k], each runStride[k] bytes after the one before.
  // Runs next to each other may have one stride.
  // A carriage return before a row's line feed is no part of the row, but it is neither a digit
  // nor a run start in the masks, so the masks need no other row length. The run after the last
  // stands for two rows of no bytes after the chunk's last row.
  std::uint32_t runStart[kChunkRuns + 2] = {};
  std::uint32_t runStride[kChunkRuns + 2] = {};
  std::uint32_t runRows[kChunkRuns + 2] = {};

  std::size_t next = 0;        // where the next chunk begins in the text
  std::size_t classified = 0;  // its first bytes whose masks are in place already, whole words
  bool hasAbove = false;       // whether the row there is summed already and stands above the next
  std::size_t summed = 0;      // the rows summed so far
  std::size_t searched = 0;    // how far the text has been looked through for line feeds
  std::size_t lineEnd = 0;     // one byte past the last line feed found
  bool done = false;           // the last row has been summed
  bool returnsSeen = false;    // the scan has met a carriage return, and looks for them from then on
  // How wide the rows of the last chunk of narrow rows marked all at once were, in the reaches
  // the marking tells apart (schema/narrow_permutes.h): the next such chunk is first marked for
  // rows as wide. Before any, one piece, the narrowest.
  std::size_t narrowReach = kPiece;
  Total total;
};

}  // namespace schema
