#include "recover/platform/memory_reuse.h"

namespace corvane::recover {

// The Windows heap keeps freed blocks for reuse by itself.
void keep_freed_memory() {}

// The Windows heap decides by itself when to give memory back.
void return_freed_memory() {}

}  // namespace corvane::recover
