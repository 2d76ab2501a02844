#pragma once

#include "schema/tokens.h"

namespace schema {

// The vector kernels test bytes with fixed comparisons instead of the pattern tables; this holds
// the patterns to the classes those comparisons stand for.
constexpr bool patternsAreDigitsAndSymbols() {
  for (int b = 0; b < 256; ++b) {
    const bool digit = b >= '0' && b <= '9';
    if (renum.matches(static_cast<unsigned char>(b)) != digit) return false;
    if (resym.matches(static_cast<unsigned char>(b)) != (!digit && b != '.')) return false;
  }
  return true;
}
static_assert(patternsAreDigitsAndSymbols(), "the vector kernels hard-code these byte classes");

}  // namespace schema
