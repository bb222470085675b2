#include "app/allocator.h"

#include <cstdlib>  // says whether the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pastorium::app {

void give_large_buffers_back_when_freed() {
#if defined(__GLIBC__)
    constexpr int kOwnMappingBytes = 4 * 1024 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
}

}  // namespace pastorium::app
