#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace schema {

// An exact, never negative total of number values of any size. Values that fit 64 bits, the
// common case, go into a 128-bit pair of words, which no input that fits in memory can overflow;
// longer ones are added nine digits at a time into the limbs of a base-10^9 number, whose carries
// are settled only now and then.
class Total {
 public:
  void add(std::uint64_t value) noexcept {
    low_ += value;
    high_ += low_ < value ? 1 : 0;
  }

  // Adds high x 2^64 + low.
  void add(std::uint64_t high, std::uint64_t low) noexcept {
    add(low);
    high_ += high;
  }

  // Adds value x factor, a product of up to 96 bits, from the two products of its 32-bit halves.
  void addProduct(std::uint64_t value, std::uint32_t factor) noexcept {
    const std::uint64_t low = (value & 0xFFFFFFFFU) * factor;
    const std::uint64_t high = (value >> 32) * factor;
    add(high >> 32, high << 32);
    add(low);
  }

  // Adds the value of a run of decimal digits, of any length.
  void addDigits(std::string_view digits);

  // The total in decimal, without leading zeros ("0" for zero).
  [[nodiscard]] std::string decimal() const;

 private:
  // Carries limbs of 10^9 on until each is below 10^9.
  static void settle(std::vector<std::uint64_t>& limbs);

  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
  // Limbs of 10^9, least significant first, each the sum of the limbs added to it since the last
  // settling: after fewer than 2^32 additions of limbs below 10^9, a limb is below 2^62.
  std::vector<std::uint64_t> wide_;
  std::uint32_t unsettled_ = 0;  // long values added since the last settling
};

}  // namespace schema
