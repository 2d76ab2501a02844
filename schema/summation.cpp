#include "schema/summation.h"

namespace schema {

Summation::Summation(const Kernel& kernel) : kernel_(&kernel), state_(std::make_unique<WalkState>()) {}

std::size_t Summation::advance(const char* text, std::size_t available, bool atEnd) {
  return kernel_->advance(*state_, text, available, atEnd);
}

std::size_t Summation::release() {
  WalkState& state = *state_;
  // The text still to be read: from the first row not yet classified and, unless its numbers are
  // added already, the last row classified, which is summed, or starts a stream, once the row
  // below it is there. The older rows of the ring are needed for their masks alone.
  const bool keepLast = !state.done && state.count > 0 && state.summedAhead < 2;
  ClassifiedRow& last = state.rows[(state.count + 2) % 3];  // row count - 1, when there is one
  const std::size_t from = keepLast ? last.start : state.next;
  if (keepLast) last.start = 0;
  state.next -= from;
  return from;
}

Total Summation::totalSum() const {
  Total total = state_->wide;
  total.add(state_->high, state_->low);
  return total;
}

}  // namespace schema
