#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium::platform {

// $XDG_DATA_HOME (default ~/.local/share) joined with the bundle identifier.
Result<std::filesystem::path> user_app_data_dir(std::string_view bundle_identifier);

// The file in the data folder whose lock says which program uses the folder.
inline constexpr std::string_view kDataDirLockName = "pastorium.lock";

// An exclusive flock on the folder's lock file, held while this lives. The
// kernel drops it whatever ends the process (kill -9 too) and at exec.
class DataDirLock {
public:
    explicit DataDirLock(int fd) : fd_(fd) {}
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

private:
    int fd_;
};

// Takes the lock of an existing data folder without waiting. Fails with
// data_dir_in_use_text when another process holds it, else with the system's reason.
Result<std::shared_ptr<DataDirLock>> lock_data_dir(const std::filesystem::path& data_dir);

std::string data_dir_in_use_text(const std::filesystem::path& data_dir);

}  // namespace pastorium::platform
