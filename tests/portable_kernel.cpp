// Kernels for the tests alone: the walk with every algorithm that a target's vector layer runs
// (rows marked a group of words at a time, as well as the stream, a chunk of narrow rows all at
// once by byte permutes, and the values of counted numbers four or eight at a time) over the
// portable group, byte lanes and lanes of numbers, so that those algorithms run in the tests on
// every machine, whatever its CPU.

#include "every_kernel.h"
#include "schema/narrow_permutes.h"
#include "schema/number_lanes.h"
#include "schema/walk.h"
#include "schema/wide_number_lanes.h"
#include "schema/word_bytes.h"

namespace schema {

namespace {

// The scalar kernel's classification, with rows by group, every chunk of narrow rows all at once
// over byte lanes with or without the operations of ranks (Bytes), and numbers valued in lanes,
// as vector targets take them: four numbers at a time (Sums: walk::LaneSums) or eight
// (walk::WideLaneSums).
template <class Sums, class Bytes>
struct Portable : walk::PlainGroups, Sums {
  static constexpr bool kRowsByGroup = true;

  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds) {
    kScalarKernel.classify64(p, digits, symbols, lineFeeds);
  }

  // Every chunk of narrow rows, so that the tests take it for rows of every width.
  static constexpr std::size_t kStrideAtOnce = walk::kNarrowStride;
  static void markNarrowRows(WalkState& state, std::size_t from, std::size_t to) {
    walk::markNarrowRowsAtOnce<Bytes>(state, from, to);
  }
};

}  // namespace

}  // namespace schema

const std::vector<schema::Kernel>& testedKernels() {
  static const std::vector<schema::Kernel> kernels = [] {
    std::vector<schema::Kernel> list(schema::supportedKernels().begin(), schema::supportedKernels().end());
    using schema::walk::LaneSums;
    using schema::walk::WideLaneSums;
    list.push_back(schema::walk::kernelFor<
                   schema::Portable<LaneSums<schema::walk::PortableNumberLanes>, schema::walk::PortableWordBytes>>(
        "portable"));
    // As AVX-512 takes them: eight numbers at a time, and line feeds by their ranks.
    list.push_back(schema::walk::kernelFor<schema::Portable<WideLaneSums<schema::walk::PortableWideNumberLanes>,
                                                            schema::walk::PortableRankingBytes>>("portable_wide"));
    return list;
  }();
  return kernels;
}
