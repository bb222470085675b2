#pragma once
// Writing a file so that a crash or a failure at any moment leaves the old
// file or the new one whole, and no temporary file behind: a new file beside
// it, flushed to disk, then one rename. Every writer of the program (and the
// login-item bridge) goes through here.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_calls.h"
#include "common/result.h"

namespace pastorium {

// Writes all of `bytes` to `fd`: 0, or the errno value of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes);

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
