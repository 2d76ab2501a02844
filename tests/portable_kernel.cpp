// Kernels for the tests alone: the walk with every algorithm that a target's vector layer runs
// (text classified without carriage returns until one comes, rows marked a group of words at a
// time, as well as the stream, a chunk of narrow rows all at once by byte permutes, and the values
// of counted numbers four or eight at a time) over the portable group, byte lanes and lanes of
// numbers, so that those algorithms run in the tests on every machine, whatever its CPU.

#include "every_kernel.h"
#include "schema/narrow_permutes.h"
#include "schema/number_lanes.h"
#include "schema/tokens.h"
#include "schema/walk.h"
#include "schema/wide_number_lanes.h"
#include "schema/word_bytes.h"

namespace schema {

namespace {

// The scalar kernel's classification, and for text without carriage returns the lighter one that
// vector targets take until they meet one; rows by group, every chunk of narrow rows all at once
// (kMarkNarrowRows, over portable byte lanes as a vector target takes them), and numbers valued in
// lanes, as vector targets take them: four numbers at a time (Sums: walk::LaneSums) or eight
// (walk::WideLaneSums).
template <class Sums, auto kMarkNarrowRows>
struct Portable : walk::PlainGroups, Sums {
  static constexpr bool kRowsByGroup = true;

  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds) {
    kScalarKernel.classify64(p, digits, symbols, lineFeeds);
  }

  // The scan's classification for text without carriage returns, as vector targets have it.
  using Returns = bool;
  static Returns noReturns() { return false; }
  static bool anyReturns(Returns returns) { return returns; }
  static void classifyWithoutReturns64(const char* p, std::uint64_t& digits, std::uint64_t& symbols,
                                       std::uint64_t& lineFeeds, Returns& returns) {
    digits = symbols = lineFeeds = 0;
    for (int i = 0; i < 64; ++i) {
      const auto byte = static_cast<unsigned char>(p[i]);
      digits |= std::uint64_t{isDigit(byte) ? 1U : 0U} << i;
      symbols |= std::uint64_t{isSymbolByte(byte) && byte != '\n' ? 1U : 0U} << i;
      lineFeeds |= std::uint64_t{byte == '\n' ? 1U : 0U} << i;
      returns = returns || byte == '\r';
    }
  }

  // Every chunk of narrow rows, so that the tests take it for rows of every width.
  static constexpr std::size_t kStrideAtOnce = walk::kNarrowStride;
  static void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) { kMarkNarrowRows(state, from, to); }
};

}  // namespace

}  // namespace schema

const std::vector<schema::Kernel>& testedKernels() {
  static const std::vector<schema::Kernel> kernels = [] {
    std::vector<schema::Kernel> list(schema::supportedKernels().begin(), schema::supportedKernels().end());
    namespace walk = schema::walk;
    // As AVX2 takes them: four numbers at a time, and narrow rows by running maxima, in windows of
    // two or three pieces where every row fits one or two pieces of 16.
    list.push_back(
        walk::kernelFor<schema::Portable<walk::LaneSums<walk::PortableNumberLanes>,
                                         &walk::markNarrowRowsAtOnceByReach<walk::PortableWordBytes>>>("portable"));
    // As AVX-512 takes them: eight numbers at a time, and line feeds by their ranks.
    list.push_back(
        walk::kernelFor<schema::Portable<walk::WideLaneSums<walk::PortableWideNumberLanes>,
                                         &walk::markNarrowRowsAtOnce<walk::PortableRankingBytes>>>("portable_wide"));
    return list;
  }();
  return kernels;
}
