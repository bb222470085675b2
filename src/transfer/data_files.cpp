#include "transfer/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace pastorium::transfer {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int error) { return std::error_code(error ? error : EIO, std::generic_category()).message(); }

// A listing that reads past an entry it could not read; a read that keeps
// failing ends it.
constexpr int kListingRetries = 8;

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return make_error(errno_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return success();
}

}  // namespace

Result<fs::path> real_subfolder(const fs::path& parent, std::string_view name) {
    fs::path folder = parent / name;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(folder, error))) {
        fs::remove(folder, error);  // the link, not what it names
        if (error) return make_error(error.message());
    }
    fs::create_directories(folder, error);
    if (error) return make_error(error.message());
    // A link planted between the check and the making is refused, not followed.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return make_error(errno_text(ENOTDIR));
    return folder;
}

Result<void> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    static std::atomic<unsigned> serial{0};
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()) + "-" +
                                          std::to_string(serial.fetch_add(1)));
        // O_EXCL: an entry already there, a link included, is never opened.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return make_error(errno_text(errno));
    }
    if (fd < 0) return make_error(errno_text(EEXIST));
    auto written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = make_error(errno_text(errno));
    if (::close(fd) != 0 && written) written = make_error(errno_text(errno));
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = make_error(errno_text(errno));
    if (!written) ::unlink(temporary.c_str());
    return written;
}

Result<void> replace_file(const fs::path& path, std::string_view text) {
    return replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void remove_regular_entries(int folder_fd, const NextEntryName& next_entry) {
    while (auto entry = next_entry()) {
        if (!*entry) continue;
        const std::string& name = entry->value();
        struct stat status {};
        if (::fstatat(folder_fd, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(folder_fd, name.c_str(), 0);
    }
}

void remove_entry_by_name(const fs::path& folder, const std::string& name) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::unlinkat(fd, name.c_str(), 0);
    ::close(fd);
}

void remove_regular_files(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    int failures_in_a_row = 0;
    remove_regular_entries(fd, [&]() -> std::optional<Result<std::string>> {
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry) {
                if (errno == 0 || ++failures_in_a_row > kListingRetries) return std::nullopt;
                return make_error(errno_text(errno));
            }
            failures_in_a_row = 0;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") return std::string(name);
        }
    });
    ::closedir(listing);  // closes fd too
}

}  // namespace pastorium::transfer
