#pragma once

// Runs a test once for every kernel this CPU supports.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "schema/kernels.h"

namespace schema {
// Names the kernel in test output instead of dumping its bytes.
inline void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace schema

class EveryKernel : public ::testing::TestWithParam<schema::Kernel> {};

inline std::string kernelName(const ::testing::TestParamInfo<schema::Kernel>& info) {
  return std::string(info.param.name);
}

#define INSTANTIATE_FOR_EVERY_KERNEL(Suite)                                                                           \
  INSTANTIATE_TEST_SUITE_P(Kernels, Suite,                                                                            \
                           ::testing::ValuesIn(schema::supportedKernels().begin(), schema::supportedKernels().end()), \
                           kernelName)
