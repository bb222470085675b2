#pragma once
// The process's allocator: glibc's, with one heap that every thread shares.

namespace pastorium::allocator {

// What the heap may hold free before give_back_free_memory hands it back.
inline constexpr unsigned long kFreeBytesKept = 8ul * 1024 * 1024;

// Every thread allocates from glibc's one main heap, under glibc's own thresholds, so a large
// buffer freed (a picture's pixels, a long text's answer) is taken again by the next one instead
// of being faulted in afresh, which costs more than filling it. Called at the program's start,
// before any thread.
void share_one_heap();

// Hands the heap's free memory back to the system once it holds more than kFreeBytesKept: after
// a copy, so that a large one does not leave the program larger by its size for good. glibc can
// give back what its main heap holds free, not what a thread's own heap does: hence the one heap.
void give_back_free_memory();

}  // namespace pastorium::allocator
