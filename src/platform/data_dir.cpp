#include "platform/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/atomic_file.h"

namespace pastorium::platform {

Result<std::filesystem::path> user_app_data_dir(std::string_view bundle_identifier) {
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored by the standard.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/')
        return std::filesystem::path(data_home) / bundle_identifier;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return make_error("unknown data directory: neither XDG_DATA_HOME nor HOME is set");
    return std::filesystem::path(home) / ".local" / "share" / bundle_identifier;
}

DataDirLock::~DataDirLock() { ::close(fd_); }

std::string data_dir_in_use_text(const std::filesystem::path& data_dir) {
    return "Pastorium is already running with the data folder " + data_dir.string() +
           "; only one Pastorium may use a data folder at a time";
}

Result<std::shared_ptr<DataDirLock>> lock_data_dir(const std::filesystem::path& data_dir) {
    auto path = data_dir / kDataDirLockName;
    // Close-on-exec: a program restarted in place by exec takes the lock afresh.
    int fd = retry_interrupted([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); });
    if (fd < 0) return make_error("cannot open " + path.string() + ": " + errno_text(errno));
    int locked = retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
    if (locked != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return make_error(data_dir_in_use_text(data_dir));
        return make_error("cannot lock " + path.string() + ": " + errno_text(error));
    }
    return std::make_shared<DataDirLock>(fd);
}

}  // namespace pastorium::platform
