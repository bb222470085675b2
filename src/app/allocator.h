#pragma once
// The process's allocator, set at the program's start before any thread exists.

namespace pastorium::app {

// Buffers of 4 MiB or more (a copy's bytes, the row built from them, a picture's preview) get a
// mapping of their own, given back to the system when freed. Left to itself glibc raises that
// threshold as large buffers are freed, up to 32 MiB, and then keeps such a buffer, once freed,
// at the top of the thread's heap for good: malloc_trim does not trim a thread's heap.
void give_large_buffers_back_when_freed();

}  // namespace pastorium::app
