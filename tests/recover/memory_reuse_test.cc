#include "recover/platform/memory_reuse.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corvane::recover {
namespace {

// Under AddressSanitizer its own allocator serves malloc, and glibc's settings,
// which these tests check, decide nothing.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ALLOCATOR_REPLACED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ALLOCATOR_REPLACED
#endif
#endif

#if defined(__GLIBC__) && !defined(CORVANE_ALLOCATOR_REPLACED)
// Where a block of `size` bytes, written through, lies: in the heap or beyond it.
// The heap is trimmed first, so the block cannot simply be carved from what earlier
// tests of this process freed.
struct Placement {
  bool allocated = false;
  bool in_heap = false;
  bool heap_kept = false;  // the heap did not shrink when the block was freed
};

Placement place_block(std::size_t size) {
  Placement placement;
  void* block = std::malloc(size);
  if (block == nullptr) return placement;
  placement.allocated = true;
  std::memset(block, 1, size);
  void* const heap_end = ::sbrk(0);
  // A block mapped on its own lies far above the heap.
  placement.in_heap = static_cast<char*>(block) < static_cast<char*>(heap_end);
  std::free(block);
  placement.heap_kept = ::sbrk(0) == heap_end;
  return placement;
}

TEST(MemoryReuse, BlocksOfAnySizeComeFromTheHeapWhichIsNotGivenBack) {
  struct Case {
    const char* name;
    std::size_t size;
    bool on_helper_thread;
    bool in_heap;
  };
  // glibc maps any block of 32 MiB or more that its heap has no room for. A helper
  // thread's own heap holds at most 64 MiB: a larger block is still mapped, and
  // must still be had.
  const Case cases[] = {
      {"beyond the usual mapping threshold", 20u << 20, false, true},
      {"beyond the largest mapping threshold", 40u << 20, false, true},
      {"beyond a helper thread's heap", 80u << 20, true, false},
  };
  keep_freed_memory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::malloc_trim(0);
    Placement placement;
    if (c.on_helper_thread) {
      std::thread helper([&] { placement = place_block(c.size); });
      helper.join();
    } else {
      placement = place_block(c.size);
    }
    ASSERT_TRUE(placement.allocated);
    EXPECT_EQ(placement.in_heap, c.in_heap);
    EXPECT_TRUE(placement.heap_kept);
  }
}

// Whether a large block freed and a second one of the same size are each mapped
// on their own, above the heap: glibc would otherwise raise its threshold after the
// first free and take the second from the heap.
bool large_blocks_are_mapped_each_time() {
  constexpr std::size_t BLOCK = 6u << 20;
  for (int round = 0; round < 2; ++round) {
    void* block = std::malloc(BLOCK);
    if (block == nullptr) return false;
    std::memset(block, 1, BLOCK);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto heap_end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::free(block);
    if (address < heap_end) return false;
  }
  return true;
}

TEST(MemoryReuse, LargeBlocksAreGivenBackWhenFreed) {
  // In a child of its own: the allocator's settings belong to the whole process.
  EXPECT_EXIT(
      {
        return_freed_memory();
        // The heap may still hold what earlier tests of this process freed, which
        // a block would be carved from before any new mapping is made.
        ::malloc_trim(0);
        std::exit(large_blocks_are_mapped_each_time() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace corvane::recover
