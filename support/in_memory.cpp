/*
 * Feeds bytes held in memory to the summation in growing windows, or to a reader in pieces. sum()
 * copies them into padded storage, and after each call marks what the summation released, so that
 * a later read of it is reported in AddressSanitizer builds.
 */
#include "in_memory.h"

#include <algorithm>
#include <memory>

#include "io/address_sanitizer.h"
#include "schema/summation.h"

namespace in_memory {

Padded::Padded(std::string_view bytes) : storage_(bytes.size() + schema::kReadPast, '\0'), size_(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), storage_.begin());
}

// The marks must go before the vector frees its storage.
Padded::~Padded() { io::markInBounds(storage_.data(), forgotten_); }

void Padded::forgetBefore(std::size_t at) {
  io::markOutOfBounds(storage_.data(), at);
  forgotten_ = at;
}

io::ReadSome reader(std::string_view bytes, std::vector<std::size_t> pieces, io::Failure failure) {
  // Shared, so that copies of the returned callable advance one common position.
  auto at = std::make_shared<std::size_t>(0);
  auto turn = std::make_shared<std::size_t>(0);
  return [bytes, pieces = std::move(pieces), failure, at, turn](char* into, std::size_t most) -> io::Piece {
    if (*at == bytes.size()) return {0, failure};
    // The list of pieces must not be empty, or the remainder divides by zero.
    const std::size_t size = std::min({pieces[(*turn)++ % pieces.size()], most, bytes.size() - *at});
    std::copy_n(bytes.data() + *at, size, into);
    *at += size;
    return {size, {}};
  };
}

Outcome sum(std::string_view bytes, const schema::Kernel& kernel, std::size_t piece) {
  Padded text(bytes);
  schema::Summation summation(kernel);
  const std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
  std::size_t done = 0;  // the bytes the summation let go of
  // Unless the input is empty, the first call offers no bytes. Bytes not yet released are offered
  // again, with more after them.
  for (std::size_t available = 0;; available = std::min(available + step, bytes.size())) {
    const bool atEnd = available == bytes.size();
    const std::size_t tooLong = summation.advance(text.data() + done, available - done, atEnd);
    if (tooLong != 0) return {"", tooLong};
    if (atEnd) return {summation.totalSum().decimal(), 0};
    done += summation.release();
    text.forgetBefore(done);
  }
}

std::string totalOf(const std::vector<std::string>& rows, const schema::Kernel& kernel) {
  std::string bytes;
  for (const std::string& row : rows) bytes.append(row).append("\n");
  return sum(bytes, kernel).total;
}

}  // namespace in_memory
