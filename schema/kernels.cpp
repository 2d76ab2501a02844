#include "schema/kernels.h"

#include <array>

namespace schema {

// The vectorised kernels of this build, slowest first, as KERNEL(name, check) for each, where
// `check` holds on a CPU that can run it: CMakeLists.txt makes the list from the features each
// kernel's file is built for. Each kernel's file defines its name.
#ifndef ENGINE_SCHEMA_VECTOR_KERNELS
#define ENGINE_SCHEMA_VECTOR_KERNELS
#endif
#define KERNEL(name, check) extern const Kernel name;
ENGINE_SCHEMA_VECTOR_KERNELS
#undef KERNEL

namespace {

#define KERNEL(name, check) +1  // NOLINT(bugprone-macro-parentheses): a term of the sum below
constexpr std::size_t kBuiltKernels = 1 ENGINE_SCHEMA_VECTOR_KERNELS;
#undef KERNEL

struct KernelList {
  std::array<Kernel, kBuiltKernels> kernels{};
  std::size_t count = 0;
};

KernelList findKernels() {
  KernelList list;
  list.kernels[list.count++] = kScalarKernel;
#define KERNEL(name, check) \
  if (check) list.kernels[list.count++] = (name);
  ENGINE_SCHEMA_VECTOR_KERNELS
#undef KERNEL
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
