#include "schema/total.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "schema/tokens.h"

namespace schema {

namespace {

constexpr std::uint32_t kLimb = 1000000000;  // 10^9: nine decimal digits a limb
constexpr std::size_t kLimbDigits = 9;

// Stores in sum[i] the limb `limb` (below 2 x 10^9, within 32 bits) and sets `carry` to what it
// carries into the next limb.
void storeLimb(std::vector<std::uint32_t>& sum, std::size_t i, std::uint32_t limb, std::uint32_t& carry) {
  carry = limb >= kLimb ? 1 : 0;
  sum[i] = carry != 0 ? limb - kLimb : limb;
}

void addLimbs(std::vector<std::uint32_t>& sum, const std::vector<std::uint32_t>& addend) {
  if (sum.size() < addend.size()) sum.resize(addend.size(), 0);
  std::uint32_t carry = 0;
  for (std::size_t i = 0; i < sum.size() && (i < addend.size() || carry != 0); ++i) {
    storeLimb(sum, i, sum[i] + carry + (i < addend.size() ? addend[i] : 0), carry);
  }
  if (carry != 0) sum.push_back(carry);
}

// The value of the nine digits at `digits`: the last eight read as one word, then the first.
std::uint32_t nineDigits(const char* digits) {
  const std::uint64_t lastEight = eightDigitValue(eightDigitBytes(digits + 1));
  return static_cast<std::uint32_t>(digits[0] - '0') * 100000000U + static_cast<std::uint32_t>(lastEight);
}

}  // namespace

void Total::addDigits(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() <= 19) {  // below 10^19, within 64 bits
    std::uint64_t value = 0;
    for (const char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    add(value);
    return;
  }
  // Limb by limb from the least significant, added into the wide part as each is read.
  std::uint32_t carry = 0;
  for (std::size_t i = 0, end = digits.size(); end > 0 || carry != 0; ++i) {
    std::uint32_t limb = 0;
    const std::size_t start = end > kLimbDigits ? end - kLimbDigits : 0;
    if (end - start == kLimbDigits) {
      limb = nineDigits(digits.data() + start);
    } else {
      for (std::size_t d = start; d < end; ++d) limb = limb * 10 + static_cast<std::uint32_t>(digits[d] - '0');
    }
    end = start;
    if (i == wide_.size()) wide_.push_back(0);
    storeLimb(wide_, i, wide_[i] + limb + carry, carry);
  }
}

std::string Total::decimal() const {
  // The 128-bit part as limbs of 10^9, by long division of its four 32-bit halves.
  std::array<std::uint32_t, 4> words = {static_cast<std::uint32_t>(high_ >> 32), static_cast<std::uint32_t>(high_),
                                        static_cast<std::uint32_t>(low_ >> 32), static_cast<std::uint32_t>(low_)};
  std::vector<std::uint32_t> limbs;
  while (std::any_of(words.begin(), words.end(), [](std::uint32_t w) { return w != 0; })) {
    std::uint64_t remainder = 0;
    for (std::uint32_t& word : words) {
      const std::uint64_t current = (remainder << 32) | word;
      word = static_cast<std::uint32_t>(current / kLimb);
      remainder = current % kLimb;
    }
    limbs.push_back(static_cast<std::uint32_t>(remainder));
  }
  addLimbs(limbs, wide_);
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
