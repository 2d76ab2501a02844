#include <array>

#include "schema/classify.h"

namespace schema {

namespace {

bool cpuHasAvx2() {
#if ENGINE_SCHEMA_X86_KERNELS
  // GCC and Clang builtin: reads CPUID once and also checks that the OS saves the AVX registers.
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

struct KernelList {
  std::array<Kernel, 3> kernels{};
  std::size_t count = 0;
};

KernelList findKernels() {
  KernelList list;
  list.kernels[list.count++] = {"scalar", classifyScalar};
#if ENGINE_SCHEMA_X86_KERNELS
  list.kernels[list.count++] = {"sse2", classifySse2};
  if (cpuHasAvx2()) list.kernels[list.count++] = {"avx2", classifyAvx2};
#endif
  return list;
}

const KernelList& kernelList() {
  static const KernelList list = findKernels();
  return list;
}

}  // namespace

std::span<const Kernel> supportedKernels() { return {kernelList().kernels.data(), kernelList().count}; }

const Kernel& bestKernel() { return supportedKernels().back(); }

}  // namespace schema
