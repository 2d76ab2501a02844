// Each vector target's group of words against the portable group of as many words, where the CPU
// has the target (tests/group_check.h; the files named TARGET_group.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schema/kernels.h"

// The targets with a group of their own in this build, as GROUP_CHECK(target) for each:
// tests/CMakeLists.txt makes the list.
#ifndef ENGINE_SCHEMA_GROUP_CHECKS
#define ENGINE_SCHEMA_GROUP_CHECKS
#endif

#define GROUP_CHECK(target) \
  bool target##GroupsMatchPortable(std::uint64_t seed, int rounds, char* why, std::size_t size);
ENGINE_SCHEMA_GROUP_CHECKS
#undef GROUP_CHECK

namespace {

// (Unused in a build without a vector target.)
[[maybe_unused]] bool cpuHas(std::string_view kernel) {
  const auto kernels = schema::supportedKernels();
  return std::any_of(kernels.begin(), kernels.end(), [&](const schema::Kernel& each) { return each.name == kernel; });
}

#define GROUP_CHECK(target)                                                                                    \
  TEST(Groups, target##MatchesPortable) {                                                                      \
    if (!cpuHas(#target)) GTEST_SKIP() << "this CPU has no " #target;                                          \
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {                                                         \
      char why[256] = "";                                                                                      \
      EXPECT_TRUE(target##GroupsMatchPortable(seed, 4096, why, sizeof why)) << "seed " << seed << ": " << why; \
    }                                                                                                          \
  }
ENGINE_SCHEMA_GROUP_CHECKS
#undef GROUP_CHECK

}  // namespace
