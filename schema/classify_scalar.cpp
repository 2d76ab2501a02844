// The scalar kernel: the reference the others are tested against. It looks at one byte at a time
// and tests it against the byte classes of the token patterns themselves.

#include "schema/kernels.h"
#include "schema/tokens.h"
#include "schema/walks.h"

namespace schema {

namespace {

struct Scalar {
  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbolBytes) {
    digits = 0;
    symbolBytes = 0;
    for (int i = 0; i < 64; ++i) {
      const auto byte = static_cast<unsigned char>(p[i]);
      digits |= std::uint64_t{renum.matches(byte) ? 1U : 0U} << i;
      symbolBytes |= std::uint64_t{resym.matches(byte) ? 1U : 0U} << i;
    }
  }
};

}  // namespace

const Kernel kScalarKernel = walks::kernelFor<Scalar>("scalar");

}  // namespace schema
