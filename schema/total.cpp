#include "schema/total.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "schema/tokens.h"

namespace schema {

namespace {

constexpr std::uint32_t kLimb = 1000000000;  // 10^9: nine decimal digits a limb
constexpr std::size_t kLimbDigits = 9;

// The value of the nine digits at `digits`: the last eight read as one word, then the first.
std::uint32_t nineDigits(const char* digits) {
  const std::uint64_t lastEight = eightDigitValue(eightDigitBytes(digits + 1));
  return static_cast<std::uint32_t>(digits[0] - '0') * 100000000U + static_cast<std::uint32_t>(lastEight);
}

}  // namespace

void Total::addDigits(std::string_view digits) {
  const std::size_t significant = digits.find_first_not_of('0');
  if (significant == std::string_view::npos) return;
  digits.remove_prefix(significant);
  if (digits.size() <= 19) {  // below 10^19, within 64 bits
    std::uint64_t value = 0;
    for (const char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    add(value);
    return;
  }
  // Limb by limb from the least significant, each added to its limb as it is read.
  const std::size_t limbs = (digits.size() + kLimbDigits - 1) / kLimbDigits;
  if (wide_.size() < limbs) wide_.resize(limbs, 0);
  std::size_t end = digits.size();
  for (std::size_t i = 0; end >= kLimbDigits; ++i, end -= kLimbDigits)
    wide_[i] += nineDigits(digits.data() + end - kLimbDigits);
  // The 0 to 8 digits left lead the number: its first eight bytes, moved up so that the digits
  // after those fall out and zeros lead them, with no loop over them. (Two shifts by half, which
  // stay defined for 64 bits, when no digit is left.)
  const std::size_t shift = 4 * (kLimbDigits - 1 - end);
  wide_[limbs - 1] += eightDigitValue((eightDigitBytes(digits.data()) << shift) << shift);
  if (++unsettled_ == ~std::uint32_t{0}) {
    settle(wide_);
    unsettled_ = 0;
  }
}

void Total::settle(std::vector<std::uint64_t>& limbs) {
  std::uint64_t carry = 0;
  for (std::uint64_t& limb : limbs) {
    limb += carry;
    carry = limb / kLimb;
    limb %= kLimb;
  }
  for (; carry != 0; carry /= kLimb) limbs.push_back(carry % kLimb);
}

std::string Total::decimal() const {
  // The 128-bit part as limbs of 10^9, by long division of its four 32-bit halves, added to the
  // wide part's limbs; then every carry settled.
  std::vector<std::uint64_t> limbs = wide_;
  std::array<std::uint32_t, 4> words = {static_cast<std::uint32_t>(high_ >> 32), static_cast<std::uint32_t>(high_),
                                        static_cast<std::uint32_t>(low_ >> 32), static_cast<std::uint32_t>(low_)};
  for (std::size_t i = 0; std::any_of(words.begin(), words.end(), [](std::uint32_t w) { return w != 0; }); ++i) {
    std::uint64_t remainder = 0;
    for (std::uint32_t& word : words) {
      const std::uint64_t current = (remainder << 32) | word;
      word = static_cast<std::uint32_t>(current / kLimb);
      remainder = current % kLimb;
    }
    if (i == limbs.size()) limbs.push_back(0);
    limbs[i] += remainder;
  }
  settle(limbs);
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  if (limbs.empty()) return "0";

  std::string text = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(limbs[i]);
    text.append(kLimbDigits - limb.size(), '0');
    text += limb;
  }
  return text;
}

}  // namespace schema
