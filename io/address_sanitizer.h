#pragma once

// Marks memory out of bounds for AddressSanitizer, and back in, so that a read of bytes a buffer
// holds but no longer lends is reported like an overflow; in other builds these do nothing.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)  // GCC's mark of an AddressSanitizer build
#define ENGINE_SCHEMA_ASAN 1
#elif defined(__has_feature)  // Clang's
#if __has_feature(address_sanitizer)
#define ENGINE_SCHEMA_ASAN 1
#endif
#endif
#ifdef ENGINE_SCHEMA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace io {

inline void markOutOfBounds([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef ENGINE_SCHEMA_ASAN
  ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

inline void markInBounds([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t bytes) {
#ifdef ENGINE_SCHEMA_ASAN
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

}  // namespace io
