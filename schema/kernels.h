#pragma once

// The kernels: the per-row work of the analysis, compiled once for each target. The scalar
// kernel is the reference; the vectorised ones (SSE2, which every x86-64 CPU has, and AVX2) must
// give the same results, and the fastest one the CPU supports is chosen once at run time.
//
// A mask holds one bit per column of a row: column c is bit c % 64 of word c / 64. Classifying a
// row of `length` bytes fills two masks of maskWords(length) words, every bit past `length` clear:
// - nums: the columns that hold a digit ('0' to '9'), so each number span is a run of set bits;
// - symbols: the first column of each symbol run (a byte that is neither a digit nor '.', whose
//   left neighbour in the row is not such a byte, or which is the row's first byte).
// Kernels read exactly the bytes of the rows they are given and do no I/O.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace schema {

constexpr std::size_t maskWords(std::size_t length) noexcept { return (length + 63) / 64; }

// The code of a number token: its value when that is below kLongNumber, the common case by far,
// which keeps the table of numbers at two bytes a token. A larger value is coded kLongNumber and
// read from the token's digits in its row when it is added.
using NumberCode = std::uint16_t;
inline constexpr NumberCode kLongNumber = 0xFFFF;

// The room textCodes needs for the codes of a text of `length` bytes: at most length / 2 + 1
// tokens, and spare slots that a kernel may write past the last of them.
constexpr std::size_t codeSlots(std::size_t length) noexcept { return length / 2 + 1 + 16; }

// The summation may read this many codes past a row's last and ignore them (it adds a row's codes
// sixteen at a time): the codes it is given, RowWindow's and MiddleRows', have that many readable
// slots past the last.
inline constexpr std::size_t kCodesReadPast = 16;

// One row with its neighbours, as the summation sees it: the row's own nums mask and codes, and
// the symbols masks of up to three rows. Each mask has at least maskWords(length) + 2 words, with
// every bit past its own row clear (an absent row is a mask of zeros), so that a symbols mask
// may belong to a shorter or a longer row than this one.
struct RowWindow {
  const char* row;
  std::size_t length;
  const std::uint64_t* nums;
  const NumberCode* codes;
  const std::uint64_t* symbols[3];
};

// Where the summation hands a counted token coded kLongNumber: the token of `row` (of `length`
// bytes) that ends before column `end`.
struct LongSink {
  void (*add)(void* context, const char* row, std::size_t length, std::size_t end);
  void* context;
};

// Rows for the summation's middle pass: rows[1] to rows[count - 2], each tested against the row
// above and the row below it.
struct MiddleRows {
  const std::string_view* rows;
  std::size_t count;           // at least 2
  const NumberCode* codes;     // the codes of every row, one after another
  const std::size_t* rowEnds;  // rowEnds[r]: one past the last code of row r
  std::uint64_t* masks;        // 8 x slotWords words, all clear
  std::size_t slotWords;       // at least maskWords(longest row) + 2
  LongSink longs;
};

struct Kernel {
  std::string_view name;
  // Fills the nums and symbols masks of a row.
  void (*classify)(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols);
  // Writes the codes of the number tokens of `text`, left to right, to `codes` (room for
  // codeSlots(length)), and returns their count. The text is one row, or rows that follow each
  // other parted by bytes that are not digits; for each of the `cuts` ascending columns cutAt[i]
  // (a row's end), counts[i] receives the number of tokens that end before it.
  std::size_t (*textCodes)(const char* text, std::size_t length, const std::size_t* cutAt, std::size_t cuts,
                           std::size_t* counts, NumberCode* codes);
  // Returns the sum of the codes of the row's counted number spans, handing those coded
  // kLongNumber to `longs`.
  std::uint64_t (*sumTouching)(const RowWindow& window, const LongSink& longs);
  // The same for every middle row.
  std::uint64_t (*sumMiddleRows)(const MiddleRows& middle);
};

extern const Kernel kScalarKernel;
#if ENGINE_SCHEMA_X86_KERNELS
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
extern const Kernel kAvx2PextKernel;  // AVX2 with pext in the summation
#endif

// Every kernel this CPU can run, the scalar one first.
std::span<const Kernel> supportedKernels();

// The fastest kernel this CPU can run, chosen on the first call and kept for the rest of the run.
const Kernel& bestKernel();

}  // namespace schema
