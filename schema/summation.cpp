#include "schema/summation.h"

#include "schema/walk_state.h"

namespace schema {

Summation::Summation(const Kernel& kernel) : kernel_(&kernel), state_(std::make_unique<WalkState>()) {}

Summation::~Summation() = default;

std::size_t Summation::advance(const char* text, std::size_t available, bool atEnd) {
  return kernel_->advance(*state_, text, available, atEnd);
}

std::size_t Summation::release() {
  WalkState& state = *state_;
  // The walk reads on from where its next chunk begins: the last row it summed, which stands
  // above the next, or the first row.
  const std::size_t from = state.next;
  state.next = 0;
  state.searched -= from;
  state.lineEnd -= from;
  return from;
}

Total Summation::totalSum() const { return state_->total; }

}  // namespace schema
