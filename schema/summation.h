#pragma once

// Symbol-adjacency summation: the total of every number beside which a symbol run begins.
//
// A number at columns s to e - 1 of row r counts when a symbol run starts at a column c with
// s - 1 <= c <= e in row r - 1, r or r + 1. Only the start column of a run is compared, never its
// end. A counted number adds its value once, however many runs touch it. Rows end at line feeds
// (see Summation::advance); an input without rows totals 0, and a single row looks only at
// itself.

#include <cstddef>
#include <memory>

#include "schema/kernels.h"
#include "schema/total.h"

namespace schema {

// The summation of one input, walked once from its start as it arrives.
class Summation {
 public:
  explicit Summation(const Kernel& kernel = bestKernel());
  Summation(const Summation&) = delete;
  Summation& operator=(const Summation&) = delete;
  ~Summation();

  // Walks on through text[0, available), the input from where the last release() left it (from
  // its first byte before the first release), of which `available` bytes are there so far and
  // kReadPast more are readable: every row not yet walked that ends in a line feed there and,
  // with `atEnd`, the rest of the input as its last row. A row ends at a line feed, which is not
  // part of it, nor is one carriage return before it, or at the end of the input, where a final
  // carriage return is dropped too. `text` may move between calls; the bytes already given must
  // stay as they were. Returns 0, or the 1-based number of a row whose bytes before its line feed
  // (or the end of the input), a carriage return included, exceed kMaxRowBytes: the input is then
  // refused and nothing more is walked.
  std::size_t advance(const char* text, std::size_t available, bool atEnd);

  // Lets go of the bytes at the front of the text last given that the walk will not read again,
  // and returns their count: the next call's text must begin that many bytes further into the
  // input. What the walk keeps is at most the last row it summed, the row after it, which waits
  // for its row below, and the row still arriving: never more than 3 x kLineBuffer bytes.
  std::size_t release();

  // The total of the rows walked: of the whole input, once advance() has been called with atEnd.
  [[nodiscard]] Total totalSum() const;

 private:
  const Kernel* kernel_;
  std::unique_ptr<WalkState> state_;
};

}  // namespace schema
