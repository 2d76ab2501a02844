#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The byte-classification kernels: the one place where the bytes of a row are looked at one by one
// (or 16 and 32 at a time). Everything else in the analysis works on the bit masks they produce.
//
// A mask holds one bit per column of a row: column c is bit c % 64 of word c / 64. A kernel fills
// two masks for a row of `length` bytes, maskWords(length) words each, with every bit past
// `length` clear:
// - nums: the columns that hold a digit ('0' to '9'), so each number token is a run of set bits;
// - symbols: the first column of each symbol run (a byte that is neither a digit nor '.', whose
//   left neighbour in the row is not such a byte, or which is the row's first byte).
// Kernels read exactly the `length` bytes they are given and do no I/O.

namespace schema {

constexpr std::size_t maskWords(std::size_t length) noexcept { return (length + 63) / 64; }

using ClassifyFn = void (*)(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols);

struct Kernel {
  std::string_view name;
  ClassifyFn classify;
};

// The plain byte-at-a-time kernel: the reference the vectorised ones are tested against.
void classifyScalar(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols);

#if ENGINE_SCHEMA_X86_KERNELS
void classifySse2(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols);
void classifyAvx2(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols);
#endif

// Every kernel this CPU can run, the scalar one first.
std::span<const Kernel> supportedKernels();

// The fastest kernel this CPU can run, chosen on the first call and kept for the rest of the run.
const Kernel& bestKernel();

}  // namespace schema
