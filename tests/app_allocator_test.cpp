// The allocator as the program's start sets it, seen from a thread started after.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <thread>

#include "app/allocator.h"

namespace pastorium::app_test {
namespace {

// glibc counts the bytes of its own mappings: a buffer given one is unmapped, given back, when freed.
TEST(Allocator, LargeBuffersAreGivenBackWhenFreedEvenAfterLargerOnes) {
    app::give_large_buffers_back_when_freed();
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    std::thread([&] {
        // A larger buffer freed first: left to itself, glibc would keep the next ones in the heap.
        void* larger = allocate(24 << 20);
        ASSERT_NE(larger, nullptr);
        release(larger);
        const std::size_t mapped_before = mallinfo2().hblkhd;
        void* copy = allocate(6 << 20);
        ASSERT_NE(copy, nullptr);
        EXPECT_GE(mallinfo2().hblkhd, mapped_before + (6 << 20));
        release(copy);
        EXPECT_LT(mallinfo2().hblkhd, mapped_before + (6 << 20));
    }).join();
}

}  // namespace
}  // namespace pastorium::app_test
