#include "recover/platform/memory_reuse.h"

// Any C library header defines __GLIBC__ when the C library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::recover {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // The largest threshold glibc accepts for mappings on 64-bit systems (32 MiB);
  // blocks beyond it are mapped as before.
  constexpr int MAPPED_FROM = 32 * 1024 * 1024;
  constexpr int TRIMMED_FROM = 1024 * 1024 * 1024;
  static_cast<void>(::mallopt(M_MMAP_THRESHOLD, MAPPED_FROM));
  static_cast<void>(::mallopt(M_TRIM_THRESHOLD, TRIMMED_FROM));
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
  // Setting the threshold also stops glibc from raising it after each large free,
  // which would otherwise move later blocks of that size into the heap.
  constexpr int MAPPED_FROM = 128 * 1024;
  static_cast<void>(::mallopt(M_MMAP_THRESHOLD, MAPPED_FROM));
  static_cast<void>(::mallopt(M_TRIM_THRESHOLD, MAPPED_FROM));
  // Helper threads allocate from the one heap too, rather than each from a heap
  // of its own that holds its pages apart.
  static_cast<void>(::mallopt(M_ARENA_MAX, 1));
#endif
}

}  // namespace corvane::recover
