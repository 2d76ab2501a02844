#pragma once

// Seeded engine schemas of a given size, for the benchmarks, the tests and schema-gen.

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

enum class Kind {
  Typical,  // about 9 numbers of 1-3 digits and 5 single symbols per 140 columns
  Dense,    // a number every 4-5 bytes: the most work per byte
  Wild,     // every byte kind: ragged and empty rows, carriage returns, long numbers, symbol runs
  Large,    // numbers of 4-9 digits, otherwise typical
  Counted,  // "70000*" over and over: every number is large and counts
  // Row shapes that make the walk change paths often:
  Twins,    // "1", "1", then two empty rows, over and over: widths that pair up
  Gaps,     // "*", an empty row, "1", over and over
  Turns,    // typical rows, two of `width` and two of `width` + 2 in turn
  Ragged,   // typical bytes in rows of 0 to `width` bytes, at random
  Returns,  // typical rows, every third ended by a carriage return and a line feed
  Steps,    // typical rows of `width` - 1, `width` and `width` + 1 bytes in turn
};

// Parses a kind's name as written in the list above, in lower case; returns false for anything
// else.
bool parseKind(std::string_view text, Kind& kind);

// Appends whole rows, each ended by a line feed, until `out` holds at least `size` bytes.
// `width` is the usual row length (rows of the wild kind vary around it), at most 65,534. The same arguments
// always give the same bytes.
void generate(Kind kind, std::uint64_t size, std::uint32_t width, std::uint64_t seed, std::string& out);

}  // namespace bench
