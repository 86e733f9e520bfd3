#include "recover/platform/memory_reuse.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
#endif

}  // namespace
}  // namespace corvane::recover
