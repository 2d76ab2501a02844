#pragma once

// The kernels: the walk over the rows (schema/walk.h), compiled once for each target. The scalar
// kernel is the reference; the vectorised ones (SSE2, which every x86-64 CPU has, and AVX2) must
// give the same results, and the fastest one the CPU supports is chosen once at run time.
// Kernels read the text they are given and do no I/O.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "schema/limits.h"
#include "schema/total.h"

namespace schema {

// A row's masks hold one bit per column: column c is bit c % 64 of word c / 64. Room for the
// longest row (1024 words), the word a number that ends the row carries into, and the word after
// that, which the test of the word before reads as its right neighbour.
inline constexpr std::size_t kRowWords = kMaxRowBytes / 64 + 1 + 2;

struct ClassifiedRow {
  std::uint64_t digits[kRowWords];  // the columns that hold a digit
  std::uint64_t starts[kRowWords];  // the first column of each symbol run
  std::size_t start;                // where the row begins in the text
  std::size_t words;                // the words that may hold a set bit; all after them are clear
  std::size_t width;                // its length when a line feed alone ends it, else kNoWidth
};
inline constexpr std::size_t kNoWidth = ~std::size_t{0};

// Rows of one width, each ended by a line feed alone, are walked as one stream of bits (see
// gridChunk in schema/walk.h), as many rows at a time as fit in this many bytes: small enough to
// stay in the cache between classifying the rows and adding their numbers, and at least four of
// the longest rows, of which each chunk shares two with the next. The stream's masks have two
// clear words before the first, and room after the last for the words read beside it, a row
// below.
inline constexpr std::size_t kGridBytes = std::size_t{1} << 18;
inline constexpr std::size_t kGridWords = 2 + kGridBytes / 64 + kRowWords + 8;

// Where a walk stands between two pieces of text. The walk keeps the masks of the last three rows
// in a ring and sums a row once the row below it is classified; the fourth slot stays clear and
// stands for the missing neighbour of the first and the last row. Rows of one width go through
// the stream's masks instead, a chunk at a time.
struct WalkState {
  ClassifiedRow rows[4];
  std::uint64_t gridDigits[kGridWords];
  std::uint64_t gridStarts[kGridWords];
  std::size_t next;         // where the first row not yet classified begins
  std::size_t count;        // the rows classified so far
  std::size_t summedAhead;  // for how many of the next rows classified the row above is summed already
  bool done;                // the last row has been summed
  // The total of the numbers of up to 19 digits, as a 128-bit pair of words, which no input that
  // fits in memory can overflow; longer numbers are added to `wide`.
  std::uint64_t low;
  std::uint64_t high;
  Total wide;
};

struct Kernel {
  std::string_view name;
  // Walks on through text[0, available): every row not yet walked whose line feed lies there and,
  // with `atEnd`, the last row too. Returns 0, or the 1-based number of a row that does not fit
  // the line buffer; the walk is then over.
  std::size_t (*advance)(WalkState& state, const char* text, std::size_t available, bool atEnd);
  // The byte classes of the 64 bytes at p, one bit per byte: digits, symbol bytes, line feeds,
  // carriage returns.
  void (*classify64)(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                     std::uint64_t& returns);
};

extern const Kernel kScalarKernel;
#if ENGINE_SCHEMA_X86_KERNELS
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
#endif

// Every kernel this CPU can run, the scalar one first.
std::span<const Kernel> supportedKernels();

// The fastest kernel this CPU can run, chosen on the first call and kept for the rest of the run.
const Kernel& bestKernel();

}  // namespace schema
