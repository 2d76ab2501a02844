#include "schema/kernels.h"

#include <array>

namespace schema {

namespace {

struct KernelList {
  std::array<Kernel, 4> kernels{};
  std::size_t count = 0;
};

KernelList findKernels() {
  KernelList list;
  auto add = [&list](const Kernel& kernel) { list.kernels[list.count++] = kernel; };
  add(kScalarKernel);
#if ENGINE_SCHEMA_X86_KERNELS
  add(kSse2Kernel);
  // The checks are GCC and Clang builtins, which read CPUID once and, for the vector registers,
  // also check that the operating system saves them; CMakeLists.txt makes them from the
  // features each kernel is built for.
  if (ENGINE_SCHEMA_CPU_HAS_AVX2) add(kAvx2Kernel);
  if (ENGINE_SCHEMA_CPU_HAS_AVX512) add(kAvx512Kernel);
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
