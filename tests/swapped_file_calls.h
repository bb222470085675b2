#pragma once
// Making the program's file system calls fail: entries of file_calls() swapped
// for a test's life, and the count of open descriptors that shows nothing leaked.
#include <dirent.h>

#include <filesystem>
#include <functional>

#include "common/file_calls.h"

namespace pastorium::test_support {

// Swaps entries of the table for the object's life, then puts the system's back.
class SwappedCalls {
public:
    explicit SwappedCalls(const std::function<void(FileCalls&)>& swap) : saved_(file_calls()) { swap(file_calls()); }
    ~SwappedCalls() { file_calls() = saved_; }
    SwappedCalls(const SwappedCalls&) = delete;
    SwappedCalls& operator=(const SwappedCalls&) = delete;

private:
    FileCalls saved_;
};

// The process's open descriptors.
inline std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace pastorium::test_support
