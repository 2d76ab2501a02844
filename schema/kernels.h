#pragma once

// The kernels: the walk over the rows (schema/walk.h), compiled once for each target. The scalar
// kernel is the reference; the vectorised ones (on x86-64 SSE2, which every such CPU has, AVX2 and
// AVX-512; on AArch64 NEON, which every such CPU has) must give the same results, and the fastest
// one the CPU supports is chosen once at run time.
// Kernels read the text they are given and do no I/O.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace schema {

// Where a walk stands between two pieces of text (schema/walk_state.h).
struct WalkState;

struct Kernel {
  std::string_view name;
  // Walks on through text[0, available): every row not yet walked whose line feed lies there and,
  // with `atEnd`, the last row too. Returns 0, or the 1-based number of a row that does not fit
  // the line buffer; the walk is then over.
  std::size_t (*advance)(WalkState& state, const char* text, std::size_t available, bool atEnd);
  // The byte classes of the 64 bytes at p, one bit per byte: digits, the symbol bytes of rows
  // (neither line feeds nor a carriage return just before one, for which it reads p[64] too), line
  // feeds.
  void (*classify64)(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds);
  // Where the target has it, the same classes for text without carriage returns, which the walk
  // takes until it meets one: each carriage return is a symbol byte, and no byte past the 64 is
  // read. Returns whether the 64 bytes hold a carriage return. Null where the target has none.
  bool (*classifyWithoutReturns64)(const char* p, std::uint64_t& digits, std::uint64_t& symbols,
                                   std::uint64_t& lineFeeds);
};

// The reference kernel, which every target has; the vectorised ones are listed in kernels.cpp.
extern const Kernel kScalarKernel;

// Every kernel this CPU can run, the scalar one first.
std::span<const Kernel> supportedKernels();

// The fastest kernel this CPU can run, chosen on the first call and kept for the rest of the run.
const Kernel& bestKernel();

}  // namespace schema
