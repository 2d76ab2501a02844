// Each vector target's layer (its groups of words, byte lanes and lanes of numbers) against the
// portable one, where the CPU has the target (tests/layer_check.h; the files named
// TARGET_layer.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schema/kernels.h"

// The targets with a layer of their own in this build, as LAYER_CHECK(target) for each:
// tests/CMakeLists.txt makes the list.
#ifndef ENGINE_SCHEMA_LAYER_CHECKS
#define ENGINE_SCHEMA_LAYER_CHECKS
#endif

#define LAYER_CHECK(target) \
  bool target##LayerMatchesPortable(std::uint64_t seed, int rounds, char* why, std::size_t size);
ENGINE_SCHEMA_LAYER_CHECKS
#undef LAYER_CHECK

namespace {

// (Unused in a build without a vector target.)
[[maybe_unused]] bool cpuHas(std::string_view kernel) {
  const auto kernels = schema::supportedKernels();
  return std::any_of(kernels.begin(), kernels.end(), [&](const schema::Kernel& each) { return each.name == kernel; });
}

#define LAYER_CHECK(target)                                                                                     \
  TEST(Layers, target##MatchesPortable) {                                                                       \
    if (!cpuHas(#target)) GTEST_SKIP() << "this CPU has no " #target;                                           \
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {                                                          \
      char why[256] = "";                                                                                       \
      EXPECT_TRUE(target##LayerMatchesPortable(seed, 4096, why, sizeof why)) << "seed " << seed << ": " << why; \
    }                                                                                                           \
  }
ENGINE_SCHEMA_LAYER_CHECKS
#undef LAYER_CHECK

}  // namespace
