// The allocator as the program's start sets it, seen from threads started after, in a child
// process of its own: glibc's settings and heaps are the process's.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "common/allocator.h"

namespace pastorium::allocator_test {
namespace {

void* (*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

constexpr std::size_t kPageBytes = 4096;

// Allocates, fills and frees `bytes`; answers how many pages the filling faulted in.
long fill_fresh_buffer(std::size_t bytes) {
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    auto* buffer = static_cast<char*>(allocate(bytes));
    if (!buffer) return -1;
    std::memset(buffer, 1, bytes);
    release(buffer);
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_minflt - before.ru_minflt;
}

long resident_pages() {
    long size = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident;
}

// Runs `check` on a thread of a fresh child process set up as the program's start sets it;
// the child's exit status is 0 when every expectation there held.
void in_a_fresh_process(const std::function<bool()>& check) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        allocator::share_one_heap();
        bool held = false;
        std::thread([&] { held = check(); }).join();
        _exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A picture's pixels, or a long text's answer, made again and again: after glibc has seen one
// such buffer freed, the next ones find their pages in place.
TEST(Allocator, ALargeBufferMadeAgainReusesItsPages) {
    in_a_fresh_process([] {
        const std::size_t bytes = 20u << 20;
        fill_fresh_buffer(bytes);
        fill_fresh_buffer(bytes);
        long faults = fill_fresh_buffer(bytes);
        return faults >= 0 && faults < static_cast<long>(bytes / kPageBytes / 10);
    });
}

// A large copy's buffers, freed on a thread of the program's, go back to the system once
// capture has handled the copy.
TEST(Allocator, ALargeCopysBuffersFreedOnAThreadAreGivenBack) {
    in_a_fresh_process([] {
        const std::size_t bytes = 24u << 20;
        long before = resident_pages();
        fill_fresh_buffer(bytes);  // mapped of its own; glibc raises its thresholds past it
        fill_fresh_buffer(bytes);  // so this one comes from the heap, and stays there when freed
        allocator::give_back_free_memory();
        long after = resident_pages();
        return before > 0 && after > 0 && after - before < static_cast<long>((bytes / 4) / kPageBytes);
    });
}

TEST(Allocator, ALittleFreeMemoryIsKept) {
    in_a_fresh_process([] {
        fill_fresh_buffer(1u << 20);
        const std::size_t free_before = mallinfo2().fordblks;
        allocator::give_back_free_memory();
        return free_before <= allocator::kFreeBytesKept && mallinfo2().fordblks == free_before;
    });
}

}  // namespace
}  // namespace pastorium::allocator_test
