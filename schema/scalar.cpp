// The scalar target: the reference the others are tested against. It looks at one byte at a time
// and tests it with the byte classes of schema/tokens.h themselves.

#include "schema/kernels.h"
#include "schema/tokens.h"
#include "schema/walk.h"

namespace schema {

namespace {

struct Scalar : walk::PlainGroups {
  static void classify64(const char* p, std::uint64_t& digits, std::uint64_t& symbols, std::uint64_t& lineFeeds) {
    digits = symbols = lineFeeds = 0;
    for (int i = 0; i < 64; ++i) {
      const auto byte = static_cast<unsigned char>(p[i]);
      const bool returnBeforeLineFeed = byte == '\r' && p[i + 1] == '\n';
      digits |= std::uint64_t{isDigit(byte) ? 1U : 0U} << i;
      symbols |= std::uint64_t{isSymbolByte(byte) && byte != '\n' && !returnBeforeLineFeed ? 1U : 0U} << i;
      lineFeeds |= std::uint64_t{byte == '\n' ? 1U : 0U} << i;
    }
  }
};

}  // namespace

const Kernel kScalarKernel = walk::kernelFor<Scalar>("scalar");

}  // namespace schema
