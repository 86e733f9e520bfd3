// How the program's allocator treats the memory it frees.
#pragma once

namespace corvane::recover {

// Keeps freed memory for the program's own reuse: blocks of any size (but a helper
// thread's beyond 64 MiB) come from the allocator's heaps instead of fresh
// mappings, and the heap is never trimmed, so a second recovery, scan or benchmark
// run finds its pages already there instead of faulting in the megabytes the first
// one returned to the system. With glibc's allocator; nothing elsewhere. Call once
// at start, before any thread starts.
void keep_freed_memory();

// Gives freed memory back to the system at once instead: every block of 128 KiB
// or more is mapped on its own and unmapped when it is freed, and the heap is
// trimmed, so the resident memory follows what the program holds rather than the
// most it ever held at once; helper threads share that one heap rather than each
// holding pages apart in a heap of its own. For a program that runs one operation
// and ends. With glibc's allocator; nothing elsewhere. Call once at start, before
// any thread starts.
void return_freed_memory();

}  // namespace corvane::recover
