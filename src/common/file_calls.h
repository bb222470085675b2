#pragma once
// The system calls through which the program reads, writes, locks and removes
// files outside SQLite, in one table so that a test can make any of them fail,
// as SQLite's unix layer lets its tests do.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>

#include "common/result.h"

namespace pastorium {

struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* bytes, size_t count);
    ssize_t (*write)(int fd, const void* bytes, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*flock)(int fd, int operation);
    int (*close)(int fd);
    int (*stat)(const char* path, struct stat* status);
    int (*lstat)(const char* path, struct stat* status);
    int (*fstat)(int fd, struct stat* status);
    int (*fstatat)(int folder_fd, const char* name, struct stat* status, int flags);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*unlinkat)(int folder_fd, const char* name, int flags);
    DIR* (*fdopendir)(int fd);
    dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
};

// The table in use: the system's own calls unless a test swapped some. Swap
// entries only while no file is being read or written, and put them back.
FileCalls& file_calls();

// Makes the call again for as long as a signal interrupts it (-1 and EINTR).
template <class Call>
auto retry_interrupted(Call call) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

// The system's text for an errno value, with the path it concerns.
Error file_error(int error, const std::filesystem::path& path);

}  // namespace pastorium
