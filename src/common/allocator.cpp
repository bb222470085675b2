#include "common/allocator.h"

#include <cstdlib>  // says whether the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pastorium::allocator {

void share_one_heap() {
#if defined(__GLIBC__)
    (void)mallopt(M_ARENA_MAX, 1);
#endif
}

void give_back_free_memory() {
#if defined(__GLIBC__)
    if (mallinfo2().fordblks > kFreeBytesKept) (void)malloc_trim(0);
#endif
}

}  // namespace pastorium::allocator
