/*
 * Keeps writes and removals inside the program's data folder from passing through symbolic links.
 * real_subfolder removes a link standing where a folder should be, then checks the result with
 * lstat. replace_file hands the writing to write_file_atomically. The removal functions open the
 * folder with O_NOFOLLOW and remove entries by name through unlinkat. remove_regular_files feeds
 * remove_regular_entries from a readdir-based entry source, which it reads until that source
 * answers none.
 */
#include "transfer/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/atomic_file.h"
#include "common/file_calls.h"

namespace pastorium::transfer {
namespace fs = std::filesystem;
namespace {

// A listing that reads past an entry it could not read; a read that keeps
// failing ends it.
constexpr int kListingRetries = 8;

}  // namespace

Result<fs::path> real_subfolder(const fs::path& parent, std::string_view name) {
    const FileCalls& calls = file_calls();
    fs::path folder = parent / name;
    struct stat status {};
    // lstat, not stat, so a link to a folder is seen as a link and removed; ENOENT is tolerated
    // because the link may already be gone.
    if (calls.lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // The link, not what it names.
        if (calls.unlink(folder.c_str()) != 0 && errno != ENOENT) return make_error(errno_text(errno));
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return make_error(error.message());
    // A link planted between the check and the making is refused, not followed.
    if (calls.lstat(folder.c_str(), &status) != 0) return make_error(errno_text(errno));
    // A regular file or any other non-folder at the name ends here with ENOTDIR's text.
    if (!S_ISDIR(status.st_mode)) return make_error(errno_text(ENOTDIR));
    return folder;
}

Result<void> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_file_atomically(path, bytes, std::nullopt);
}

Result<void> replace_file(const fs::path& path, std::string_view text) {
    return write_file_atomically(path, text, std::nullopt);
}

void remove_regular_entries(int folder_fd, const NextEntryName& next_entry) {
    const FileCalls& calls = file_calls();
    while (auto entry = next_entry()) {
        // An entry that could not be read is skipped; only the source decides when the listing
        // ends.
        if (!*entry) continue;
        const std::string& name = entry->value();
        struct stat status {};
        // fstatat with flag 0 follows links, so a link to a regular file passes and unlinkat then
        // removes the link, not its target; folders fail S_ISREG and stay.
        if (calls.fstatat(folder_fd, name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode))
            calls.unlinkat(folder_fd, name.c_str(), 0);
    }
}

namespace {

// The folder itself, never a link in its place; -1 when it cannot be opened.
int open_folder(const fs::path& folder) {
    return retry_interrupted([&] {
        return file_calls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    });
}

}  // namespace

void remove_entry_by_name(const fs::path& folder, const std::string& name) {
    int fd = open_folder(folder);
    if (fd < 0) return;
    // Without AT_REMOVEDIR, unlinkat refuses a folder, so only non-folder entries can go; any
    // failure is ignored.
    file_calls().unlinkat(fd, name.c_str(), 0);
    file_calls().close(fd);
}

void remove_regular_files(const fs::path& folder) {
    const FileCalls& calls = file_calls();
    int fd = open_folder(folder);
    if (fd < 0) return;
    // On success the DIR takes over fd; only when fdopendir fails must fd be closed here.
    DIR* listing = calls.fdopendir(fd);
    if (!listing) {
        calls.close(fd);
        return;
    }
    int failures_in_a_row = 0;
    remove_regular_entries(fd, [&]() -> std::optional<Result<std::string>> {
        while (true) {
            errno = 0;
            const dirent* entry = calls.readdir(listing);
            if (!entry) {
                // errno is cleared before each call so that a null entry with errno still 0 marks
                // the end. A failed read answers an error, which remove_regular_entries skips, and
                // the ninth failure in a row ends the listing.
                if (errno == 0 || ++failures_in_a_row > kListingRetries) return std::nullopt;
                return make_error(errno_text(errno));
            }
            // A good read resets the count, so only consecutive failures move toward the limit.
            failures_in_a_row = 0;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") return std::string(name);
        }
    });
    calls.closedir(listing);  // closes fd too
}

}  // namespace pastorium::transfer
