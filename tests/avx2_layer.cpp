// The AVX2 target's layer held to the portable one: its groups of words, its lanes of numbers and
// its byte lanes. Compiled for the AVX2 target's features, and called only where the CPU has them.

#include <cstddef>
#include <cstdint>

#include "layer_check.h"
#include "schema/avx2_bytes.h"
#include "schema/avx2_group.h"
#include "schema/avx2_numbers.h"

bool avx2LayerMatchesPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  return layer_check::matchesPortable<schema::Avx2Group<1>>(seed, rounds, why, size) &&
         layer_check::matchesPortable<schema::Avx2Group<2>>(seed, rounds, why, size) &&
         layer_check::numberLanesMatchPortable<schema::Avx2NumberLanes>(seed, rounds, why, size) &&
         layer_check::wordBytesMatchPortable<schema::Avx2WordBytes>(seed, rounds, why, size);
}
