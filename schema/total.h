#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace schema {

// An exact, never negative total of number values of any size. Values that fit 64 bits, the
// common case, go into a 128-bit pair of words, which no input that fits in memory can overflow;
// longer ones are added digit by digit into a base-10^9 number.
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

  // Adds the value of a run of decimal digits, of any length.
  void addDigits(std::string_view digits);

  // The total in decimal, without leading zeros ("0" for zero).
  [[nodiscard]] std::string decimal() const;

 private:
  std::uint64_t low_ = 0;
  std::uint64_t high_ = 0;
  std::vector<std::uint32_t> wide_;  // limbs of 10^9, least significant first
};

}  // namespace schema
