#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium::platform {

// $XDG_DATA_HOME (default ~/.local/share) joined with the bundle identifier.
Result<std::filesystem::path> user_app_data_dir(std::string_view bundle_identifier);

// The file in the data folder that older versions lock to say which program
// uses the folder; this one locks it too, so old and new exclude each other.
inline constexpr std::string_view kDataDirLockName = "pastorium.lock";

// Exclusive flocks on the data folder itself and on its lock file, held while
// this lives. Removing the lock file cannot drop the folder's lock. The kernel
// drops both whatever ends the process (kill -9 too) and at exec.
class DataDirLock {
public:
    // -1 for a lock the file system could not take (see lock_data_dir).
    DataDirLock(int folder_fd, int file_fd) : folder_fd_(folder_fd), file_fd_(file_fd) {}
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

private:
    int folder_fd_;
    int file_fd_;
};

// Takes the lock of an existing data folder without waiting. Fails with
// data_dir_in_use_text when another process holds the folder or its lock file,
// else with the system's reason. On a file system that locks only what is open
// for writing (NFS), where no folder can be locked, the lock file is held alone.
Result<std::shared_ptr<DataDirLock>> lock_data_dir(const std::filesystem::path& data_dir);

std::string data_dir_in_use_text(const std::filesystem::path& data_dir);

}  // namespace pastorium::platform
