// The allocator as the program's start sets it, seen from a thread started after.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/allocator.h"

namespace pastorium::app_test {
namespace {

void* (*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

// What a fresh process starts with: this one's earlier frees may have raised glibc's thresholds.
void set_as_at_the_programs_start() {
    constexpr int kGlibcDefault = 128 * 1024;
    (void)mallopt(M_TRIM_THRESHOLD, kGlibcDefault);
    (void)mallopt(M_MMAP_THRESHOLD, kGlibcDefault);
    app::give_large_buffers_back_when_freed();
}

long thread_page_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// glibc counts the bytes of its own mappings: a buffer given one is unmapped, given back, when freed.
TEST(Allocator, LargeBuffersAreGivenBackWhenFreedEvenAfterLargerOnes) {
    set_as_at_the_programs_start();
    std::thread([&] {
        // A larger buffer freed first: left to itself, glibc would keep the next ones in the heap.
        void* larger = allocate(24 << 20);
        ASSERT_NE(larger, nullptr);
        release(larger);
        const std::size_t mapped_before = mallinfo2().hblkhd;
        const std::size_t size = app::kOwnMappingBytes + (4 << 20);
        void* copy = allocate(size);
        ASSERT_NE(copy, nullptr);
        EXPECT_GE(mallinfo2().hblkhd, mapped_before + size);
        release(copy);
        EXPECT_LT(mallinfo2().hblkhd, mapped_before + size);
    }).join();
}

// A buffer below the bound, made again and again (a picture's pixels for its preview), finds its
// pages in place the second time instead of faulting every one of them in again.
TEST(Allocator, ABufferBelowTheBoundReusesItsPagesWhenMadeAgain) {
    set_as_at_the_programs_start();
    std::thread([&] {
        const std::size_t size = app::kOwnMappingBytes - (2 << 20);
        const long pages = static_cast<long>(size / 4096);
        auto touch_fresh_buffer = [&] {
            auto* buffer = static_cast<char*>(allocate(size));
            ASSERT_NE(buffer, nullptr);
            std::memset(buffer, 1, size);
            release(buffer);
        };
        touch_fresh_buffer();
        const long before = thread_page_faults();
        touch_fresh_buffer();
        EXPECT_LT(thread_page_faults() - before, pages / 10);
    }).join();
}

}  // namespace
}  // namespace pastorium::app_test
