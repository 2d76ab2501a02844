// A kernel for the tests alone: the walk with every algorithm that a target's vector layer runs
// (rows marked a group of words at a time, as well as the stream) over the portable group, so
// that those algorithms run in the tests on every machine, whatever its CPU.

#include "every_kernel.h"
#include "schema/walk.h"

namespace schema {

namespace {

// The scalar kernel's classification, and rows by group as a vector target takes them.
struct Portable : walk::PlainGroups {
  static constexpr bool kRowsByGroup = true;

  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds,
                         std::uint64_t& returns) {
    kScalarKernel.classify64(p, digits, symbols, lineFeeds, returns);
  }
};

}  // namespace

}  // namespace schema

const std::vector<schema::Kernel>& testedKernels() {
  static const std::vector<schema::Kernel> kernels = [] {
    std::vector<schema::Kernel> list(schema::supportedKernels().begin(), schema::supportedKernels().end());
    list.push_back(schema::walk::kernelFor<schema::Portable>("portable"));
    return list;
  }();
  return kernels;
}
