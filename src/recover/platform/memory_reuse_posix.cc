#include "recover/platform/memory_reuse.h"

// Any C library header defines __GLIBC__ when the C library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::recover {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // No block is mapped on its own, however large: a mapped block goes back to the
  // system when it is freed and is faulted in afresh the next time, which at 32 MiB
  // and more (where glibc maps any block the heap has no room for) costs more than
  // writing the block. Only a helper thread's block too large for its own heap
  // (64 MiB) is still mapped.
  constexpr int TRIMMED_FROM = 1024 * 1024 * 1024;
  static_cast<void>(::mallopt(M_MMAP_MAX, 0));
  static_cast<void>(::mallopt(M_TRIM_THRESHOLD, TRIMMED_FROM));
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
  // Setting the threshold also stops glibc from raising it after each large free,
  // which would otherwise move later blocks of that size into the heap.
  constexpr int MAPPED_FROM = 128 * 1024;
  // glibc's own limit on the number of blocks mapped at once.
  constexpr int MAPPED_AT_MOST = 65536;
  static_cast<void>(::mallopt(M_MMAP_MAX, MAPPED_AT_MOST));
  static_cast<void>(::mallopt(M_MMAP_THRESHOLD, MAPPED_FROM));
  static_cast<void>(::mallopt(M_TRIM_THRESHOLD, MAPPED_FROM));
  // Helper threads allocate from the one heap too, rather than each from a heap
  // of its own that holds its pages apart.
  static_cast<void>(::mallopt(M_ARENA_MAX, 1));
#endif
}

}  // namespace corvane::recover
