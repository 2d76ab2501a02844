#pragma once

// Runs a test once for every kernel this CPU supports, and for the portable kernels of the tests,
// which run the algorithms of the vector kernels over plain 64-bit code (tests/portable_kernel.cpp).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "schema/kernels.h"

namespace schema {
// Names the kernel in test output instead of dumping its bytes.
inline void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace schema

// The kernels the tests run: those this CPU supports, then the portable ones.
const std::vector<schema::Kernel>& testedKernels();

class EveryKernel : public ::testing::TestWithParam<schema::Kernel> {};

inline std::string kernelName(const ::testing::TestParamInfo<schema::Kernel>& info) {
  return std::string(info.param.name);
}

#define INSTANTIATE_FOR_EVERY_KERNEL(Suite) \
  INSTANTIATE_TEST_SUITE_P(Kernels, Suite, ::testing::ValuesIn(testedKernels()), kernelName)
