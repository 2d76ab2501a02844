#include "schema/classify.h"
#include "schema/tokens.h"

namespace schema {

void classifyScalar(const char* row, std::size_t length, std::uint64_t* nums, std::uint64_t* symbols) {
  bool previousIsSymbol = false;
  for (std::size_t w = 0; w < maskWords(length); ++w) {
    std::uint64_t numWord = 0;
    std::uint64_t symbolWord = 0;
    for (std::size_t bit = 0; bit < 64 && w * 64 + bit < length; ++bit) {
      const auto byte = static_cast<unsigned char>(row[w * 64 + bit]);
      const bool isSymbol = resym.matches(byte);
      if (renum.matches(byte)) numWord |= std::uint64_t{1} << bit;
      if (isSymbol && !previousIsSymbol) symbolWord |= std::uint64_t{1} << bit;
      previousIsSymbol = isSymbol;
    }
    nums[w] = numWord;
    symbols[w] = symbolWord;
  }
}

}  // namespace schema
