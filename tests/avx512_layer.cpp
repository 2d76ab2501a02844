// The AVX-512 target's layer held to the portable one: its group of words, its byte lanes and its
// wide lanes of numbers.
// Compiled for the AVX-512 target's features, and called only where the CPU has them.

// GCC 12's AVX-512 headers start some intrinsics from an undefined vector, which
// -Wmaybe-uninitialized takes for a read of an uninitialised value (GCC bug 105593, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstddef>
#include <cstdint>

#include "layer_check.h"
#include "schema/avx512_bytes.h"
#include "schema/avx512_group.h"
#include "schema/avx512_numbers.h"

bool avx512LayerMatchesPortable(std::uint64_t seed, int rounds, char* why, std::size_t size) {
  return layer_check::matchesPortable<schema::Avx512Group>(seed, rounds, why, size) &&
         layer_check::wordBytesMatchPortable<schema::Avx512WordBytes>(seed, rounds, why, size) &&
         layer_check::wideNumberLanesMatchPortable<schema::Avx512NumberLanes>(seed, rounds, why, size);
}
