#pragma once
// Writing a file so that a crash or a failure at any moment leaves the old
// file or the new one whole, and no temporary file behind: a new file beside
// it, flushed to disk, then one rename. Every writer of the program (and the
// login-item bridge) goes through here.
#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium {

// The system calls that file writing makes, in one table so that a test can
// make any of them fail, as SQLite's unix layer lets its tests do. Swap entries
// only while no file is being written, and put them back.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* bytes, size_t count);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    dirent* (*readdir)(DIR* listing);
};

// The table in use: the system's own calls unless a test swapped some.
FileCalls& file_calls();

// Makes the call again for as long as a signal interrupts it (-1 and EINTR).
template <class Call>
auto retry_interrupted(Call call) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

// Writes all of `bytes` to `fd`: 0, or the errno value of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes);

// The system's text for an errno value, with the path it concerns.
Error file_error(int error, const std::filesystem::path& path);

// A new file beside the one it will replace, open for reading and writing;
// never an entry that was already there, a link included. Closed and removed
// when dropped unless committed.
class TemporaryFile {
public:
    // Named "." + the target's name + a number unique in this process.
    static Result<TemporaryFile> beside(const std::filesystem::path& target);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // All of `bytes`, at the file's position.
    Result<void> write_all(std::span<const std::uint8_t> bytes);

    // Gives the file `mode` (none keeps the creation mode under the umask),
    // flushes it, closes it and renames it over `target`, then flushes the
    // folder. On failure the file is gone and `target` is as it was.
    Result<void> commit(const std::filesystem::path& target, std::optional<mode_t> mode);

private:
    TemporaryFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void discard();

    int fd_ = -1;
    std::filesystem::path path_;
};

// Replaces (or creates) `path` with `bytes`; `mode` as for commit.
Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   std::optional<mode_t> mode);
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   std::optional<mode_t> mode);

// Flushes a folder's entries (a rename inside it) to disk.
void sync_folder(const std::filesystem::path& folder);

}  // namespace pastorium
