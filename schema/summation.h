#pragma once

// Symbol-adjacency summation: the total of every number token beside which a symbol run begins.
//
// A number token with span (s, e) in row r counts when a symbol run starts at a column c with
// s - 1 <= c <= e in row r - 1, r or r + 1. Only the start column of a run is compared, never its
// end. A counted token adds its value once, however many runs touch it.

#include <span>

#include "schema/tokens.h"
#include "schema/total.h"

namespace schema {

// The total for `lines` and their `numbers`. An input without rows totals 0; a single row looks
// only at itself.
Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers, const Kernel& kernel);
Total sumAdjacent(std::span<const Row> lines, const Numbers& numbers);  // with bestKernel()

}  // namespace schema
