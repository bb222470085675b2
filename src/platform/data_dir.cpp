#include "platform/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/file_calls.h"
#include "common/product.h"

namespace pastorium::platform {

Result<std::filesystem::path> user_app_data_dir(std::string_view bundle_identifier) {
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored by the standard.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/')
        return std::filesystem::path(data_home) / bundle_identifier;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return make_error("unknown data directory: neither XDG_DATA_HOME nor HOME is set");
    return std::filesystem::path(home) / ".local" / "share" / bundle_identifier;
}

DataDirLock::~DataDirLock() {
    if (folder_fd_ >= 0) file_calls().close(folder_fd_);
    if (file_fd_ >= 0) file_calls().close(file_fd_);
}

std::string data_dir_in_use_text(const std::filesystem::path& data_dir) {
    const std::string name(product::kName);
    return name + " is already running with the data folder " + data_dir.string() + "; only one " + name +
           " may use a data folder at a time";
}

namespace {

// An open descriptor that is closed unless kept.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) file_calls().close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }
    int keep() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// 0 when locked, else the errno value.
int lock_now(int fd) {
    if (retry_interrupted([&] { return file_calls().flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
    return errno;
}

}  // namespace

Result<std::shared_ptr<DataDirLock>> lock_data_dir(const std::filesystem::path& data_dir) {
    const FileCalls& calls = file_calls();
    // Close-on-exec: a program restarted in place by exec takes the locks afresh.
    OpenFile folder(
        retry_interrupted([&] { return calls.open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }));
    if (folder.fd() < 0) return make_error("cannot open " + data_dir.string() + ": " + errno_text(errno));
    if (int error = lock_now(folder.fd())) {
        if (error == EWOULDBLOCK) return make_error(data_dir_in_use_text(data_dir));
        // NFS emulates flock with write locks, which a folder (open read-only) cannot take.
        if (error != EBADF) return make_error("cannot lock " + data_dir.string() + ": " + errno_text(error));
        calls.close(folder.keep());
    }

    auto path = data_dir / kDataDirLockName;
    OpenFile file(
        retry_interrupted([&] { return calls.open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
    if (file.fd() < 0) return make_error("cannot open " + path.string() + ": " + errno_text(errno));
    if (int error = lock_now(file.fd())) {
        if (error == EWOULDBLOCK) return make_error(data_dir_in_use_text(data_dir));
        return make_error("cannot lock " + path.string() + ": " + errno_text(error));
    }
    return std::make_shared<DataDirLock>(folder.keep(), file.keep());
}

}  // namespace pastorium::platform
