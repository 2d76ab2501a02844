#include "schema/summation.h"

namespace schema {

Summation::Summation(const Kernel& kernel) : kernel_(&kernel), state_(std::make_unique<WalkState>()) {}

std::size_t Summation::advance(const char* text, std::size_t available, bool atEnd) {
  return kernel_->advance(*state_, text, available, atEnd);
}

Total Summation::totalSum() const {
  Total total = state_->wide;
  total.add(state_->high, state_->low);
  return total;
}

}  // namespace schema
