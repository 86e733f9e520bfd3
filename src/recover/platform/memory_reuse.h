// How the program's allocator treats the memory it frees.
#pragma once

namespace corvane::recover {

// Keeps freed memory for the program's own reuse: large blocks come from the
// allocator's heap instead of fresh mappings, and the heap is never trimmed, so a
// second recovery, scan or benchmark run finds its pages already there instead of
// faulting in the megabytes the first one returned to the system. With glibc's
// allocator; nothing elsewhere. Call once at start, before any thread starts.
void keep_freed_memory();

}  // namespace corvane::recover
