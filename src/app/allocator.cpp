#include "app/allocator.h"

#include <cstdlib>  // says whether the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pastorium::app {

void give_large_buffers_back_when_freed() {
#if defined(__GLIBC__)
    (void)mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    (void)mallopt(M_TRIM_THRESHOLD, kOwnMappingBytes);
#endif
}

}  // namespace pastorium::app
