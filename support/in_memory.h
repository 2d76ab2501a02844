#pragma once

// Schema bytes held in memory and handed over as a file would be, for the tests, the fuzz targets
// and the benchmarks: to the summation in pieces, or to the reader as a file read in pieces.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/read_path.h"
#include "schema/kernels.h"
#include "schema/limits.h"

namespace in_memory {

// `bytes` followed by exactly schema::kReadPast more readable bytes, so that AddressSanitizer
// reports a kernel that reads further, or before the first byte.
class Padded {
 public:
  explicit Padded(std::string_view bytes);
  Padded(const Padded&) = delete;
  Padded& operator=(const Padded&) = delete;
  Padded(Padded&& other) noexcept
      : storage_(std::move(other.storage_)), size_(other.size_), forgotten_(std::exchange(other.forgotten_, 0)) {}
  Padded& operator=(Padded&&) = delete;
  ~Padded();
  [[nodiscard]] const char* data() const { return storage_.data(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  // In AddressSanitizer builds, marks the bytes before `at` out of bounds; `at` never moves back.
  void forgetBefore(std::size_t at);

 private:
  std::vector<char> storage_;
  std::size_t size_;
  std::size_t forgotten_ = 0;
};

// A reader of `bytes`, which must outlive it: pieces of the given sizes in turn, cycled, then
// the end of the input, or `failure` once every byte has been delivered.
io::ReadSome reader(std::string_view bytes, std::vector<std::size_t> pieces, io::Failure failure = {});

// What the summation made of an input: the exact total, or the row that does not fit.
struct Outcome {
  std::string total;        // empty when a row does not fit
  std::size_t tooLong = 0;  // the 1-based row that does not fit the line buffer; 0 when all fit
  bool operator==(const Outcome&) const = default;
};

// The summation of `kernel` over `bytes`, handed `piece` more bytes at each call (all at once
// for 0), from where the bytes it let go of left it; in AddressSanitizer builds those bytes are
// marked out of bounds.
Outcome sum(std::string_view bytes, const schema::Kernel& kernel, std::size_t piece = 0);

// The exact total of `rows`, each ended by a line feed, with `kernel`.
std::string totalOf(const std::vector<std::string>& rows, const schema::Kernel& kernel);

}  // namespace in_memory
