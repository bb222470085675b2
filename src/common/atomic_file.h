#pragma once
// Writing a file so that a crash at any moment leaves the old file or the new
// one whole: a temporary file beside it, flushed to disk, then one rename.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/result.h"

namespace pastorium {

// The system's text for an errno value, with the path it concerns.
Error file_error(int error, const std::filesystem::path& path);

// Gives the open temporary file `mode`, flushes it, closes it and renames it
// over `path`. The descriptor is closed and the temporary file gone either way.
Result<void> commit_temporary_file(int fd, const std::string& temporary, const std::filesystem::path& path, mode_t mode);

// Replaces (or creates) `path` with `bytes`, with permission bits `mode`.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Flushes a folder's entries (a rename inside it) to disk.
void sync_folder(const std::filesystem::path& folder);

}  // namespace pastorium
