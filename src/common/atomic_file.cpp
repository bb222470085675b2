#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace pastorium {

Error file_error(int error, const std::filesystem::path& path) {
    return make_error(std::error_code(error ? error : EIO, std::generic_category()).message() + " (" + path.string() +
                      ")");
}

void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return file_error(errno, path.parent_path());
    auto fail = [&](int error) -> Result<void> {
        ::close(fd);
        ::unlink(temporary.c_str());
        return file_error(error, path);
    };
    for (std::size_t written = 0; written < bytes.size();) {
        ssize_t wrote = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(wrote);
    }
    return commit_temporary_file(fd, temporary, path, mode);
}

Result<void> commit_temporary_file(int fd, const std::string& temporary, const std::filesystem::path& path, mode_t mode) {
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return file_error(error, temporary);
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return file_error(error, temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return file_error(error, path);
    }
    sync_folder(path.parent_path());
    return success();
}

}  // namespace pastorium
