#include "schema/kernels.h"

#include <array>

namespace schema {

namespace {

#if ENGINE_SCHEMA_X86_KERNELS
bool cpuHasAvx2() {
  // GCC and Clang builtins: they read CPUID once, and for AVX2 also check that the operating
  // system saves the vector registers.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
#endif

struct KernelList {
  std::array<Kernel, 3> kernels{};
  std::size_t count = 0;
};

KernelList findKernels() {
  KernelList list;
  auto add = [&list](const Kernel& kernel) { list.kernels[list.count++] = kernel; };
  add(kScalarKernel);
#if ENGINE_SCHEMA_X86_KERNELS
  add(kSse2Kernel);
  if (cpuHasAvx2()) add(kAvx2Kernel);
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
