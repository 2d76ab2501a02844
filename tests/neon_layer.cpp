// The NEON target's layer held to the portable one: its group of words, its lanes of numbers and
// its byte lanes. Compiled for AArch64, whose every CPU has NEON.

#include <cstddef>
#include <cstdint>

#include "layer_check.h"
#include "schema/neon_bytes.h"
#include "schema/neon_group.h"
#include "schema/neon_numbers.h"

bool neonLayerMatchesPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  return layer_check::matchesPortable<schema::NeonGroup>(seed, rounds, why, size) &&
         layer_check::numberLanesMatchPortable<schema::NeonNumberLanes>(seed, rounds, why, size) &&
         layer_check::wordBytesMatchPortable<schema::NeonWordBytes>(seed, rounds, why, size);
}
