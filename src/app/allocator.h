#pragma once
// The process's allocator, set at the program's start before any thread exists.

namespace pastorium::app {

// Buffers of 8 MiB or more (a copy's bytes, the row built from them, a large picture's pixels)
// get a mapping of their own, given back to the system when freed, and a thread's heap keeps at
// most 8 MiB free at its top. Left to itself glibc raises both thresholds as large buffers are
// freed, up to 32 and 64 MiB, and then keeps such a buffer, once freed, at the top of the
// thread's heap for good: malloc_trim does not trim a thread's heap. Below the bound a heap keeps
// what it freed, so a picture's preview, made again each time the Images tab shows it, reuses
// its pages instead of faulting fresh ones in, which costs more than the preview itself.
inline constexpr int kOwnMappingBytes = 8 * 1024 * 1024;

void give_large_buffers_back_when_freed();

}  // namespace pastorium::app
