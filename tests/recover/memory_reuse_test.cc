#include "recover/platform/memory_reuse.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corvane::recover {
namespace {

#if defined(__GLIBC__)
TEST(MemoryReuse, LargeBlocksComeFromTheHeapWhichIsNotGivenBack) {
  keep_freed_memory();
  // Far beyond the allocator's usual threshold for mapping a block of its own.
  constexpr std::size_t BLOCK = 20u << 20;
  void* block = std::malloc(BLOCK);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, BLOCK);
  void* const heap_end = ::sbrk(0);
  // A block mapped on its own lies far above the heap.
  EXPECT_LT(static_cast<char*>(block), static_cast<char*>(heap_end));
  std::free(block);
  EXPECT_EQ(::sbrk(0), heap_end);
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
