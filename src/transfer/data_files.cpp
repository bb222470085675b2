#include "transfer/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/atomic_file.h"

namespace pastorium::transfer {
namespace fs = std::filesystem;
namespace {

// A listing that reads past an entry it could not read; a read that keeps
// failing ends it.
constexpr int kListingRetries = 8;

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
    return write_file_atomically(path, bytes, std::nullopt);
}

Result<void> replace_file(const fs::path& path, std::string_view text) {
    return write_file_atomically(path, text, std::nullopt);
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
            const dirent* entry = file_calls().readdir(listing);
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
