// The AVX2 target's groups held to the portable ones. Compiled for the AVX2 target's features, and
// called only where the CPU has them.

#include <cstddef>
#include <cstdint>

#include "group_check.h"
#include "schema/avx2_group.h"

bool avx2GroupsMatchPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  return group_check::matchesPortable<schema::Avx2Group<1>>(seed, rounds, why, size) &&
         group_check::matchesPortable<schema::Avx2Group<2>>(seed, rounds, why, size);
}
