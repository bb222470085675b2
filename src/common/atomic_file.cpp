/*
 * Writes files atomically. TemporaryFile::beside creates a fresh file next to the target with an
 * exclusive create, and write_all fills it. commit then sets its mode, fsyncs and closes it,
 * renames it over the target and flushes the folder. Every system call goes through file_calls(),
 * the interruptible ones through retry_interrupted. A failure before the rename removes the
 * temporary file, and a TemporaryFile dropped without commit is closed and unlinked by its
 * destructor.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <utility>

namespace pastorium {
namespace fs = std::filesystem;
namespace {

// Names taken by other writers (or planted) are skipped; this many in a row ends the attempt.
constexpr int kNameAttempts = 100;

}  // namespace

void sync_folder(const fs::path& folder) {
    const FileCalls& calls = file_calls();
    int fd = retry_interrupted([&] { return calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    // The folder flush is best effort: a folder that cannot be opened is not flushed, and no error
    // is reported.
    if (fd < 0) return;
    retry_interrupted([&] { return calls.fsync(fd); });
    calls.close(fd);
}

Result<TemporaryFile> TemporaryFile::beside(const fs::path& target) {
    // One counter for the whole process; fetch_add gives each attempt its own number, even across
    // threads.
    static std::atomic<unsigned> serial{0};
    const FileCalls& calls = file_calls();
    // For example, target "prefs.json" in process 4242 is first tried as ".prefs.json.4242-0",
    // then with the next numbers.
    std::string prefix = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path path = target.parent_path() / (prefix + std::to_string(serial.fetch_add(1)));
        // O_EXCL: an entry already there, a link included, is never opened.
        int fd = retry_interrupted([&] {
            return calls.open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (fd >= 0) return TemporaryFile(fd, std::move(path));
        // Only a name collision moves on to the next number; any other open failure ends with that
        // errno on the folder.
        if (errno != EEXIST) return file_error(errno, target.parent_path());
    }
    // After kNameAttempts collisions in a row (100) the answer is EEXIST on the folder.
    return file_error(EEXIST, target.parent_path());
}

// The moved-from file is left with fd -1, so its destructor neither closes nor unlinks anything.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TemporaryFile::~TemporaryFile() { discard(); }

void TemporaryFile::discard() {
    // A file already committed, discarded or moved from has fd -1, so discard may run more than
    // once.
    if (fd_ < 0) return;
    file_calls().close(std::exchange(fd_, -1));
    file_calls().unlink(path_.c_str());
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
    const FileCalls& calls = file_calls();
    while (!bytes.empty()) {
        ssize_t wrote = retry_interrupted([&] { return calls.write(fd, bytes.data(), bytes.size()); });
        // A failure with errno unset is still reported, as EIO, so 0 means every byte was written.
        if (wrote < 0) return errno ? errno : EIO;
        // A write that takes nothing would repeat for ever.
        if (wrote == 0) return EIO;
        // A short write moves past the bytes taken and loops for the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return 0;
}

Result<void> TemporaryFile::write_all(std::span<const std::uint8_t> bytes) {
    if (int error = pastorium::write_all(fd_, bytes)) return file_error(error, path_);
    return success();
}

Result<void> TemporaryFile::commit(const fs::path& target, std::optional<mode_t> mode) {
    const FileCalls& calls = file_calls();
    auto fail = [&](int error, const fs::path& concerned) -> Result<void> {
        discard();
        return file_error(error, concerned);
    };
    // Each step while the descriptor is open fails through fail, which closes and unlinks the
    // temporary file.
    if (mode && calls.fchmod(fd_, *mode) != 0) return fail(errno, path_);
    if (retry_interrupted([&] { return calls.fsync(fd_); }) != 0) return fail(errno, path_);
    // The descriptor is gone whatever close answers; a failure may mean lost bytes.
    int closed = calls.close(std::exchange(fd_, -1));
    if (closed != 0) {
        int error = errno;
        // fd_ is already -1 at this point, so the file is unlinked directly instead of through
        // discard.
        calls.unlink(path_.c_str());
        return file_error(error, path_);
    }
    if (calls.rename(path_.c_str(), target.c_str()) != 0) {
        int error = errno;
        calls.unlink(path_.c_str());
        return file_error(error, target);
    }
    // The rename has already happened; the folder flush is best effort and cannot fail the commit.
    sync_folder(target.parent_path());
    return success();
}

Result<void> write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                                   std::optional<mode_t> mode) {
    auto file = TemporaryFile::beside(path);
    // A file that could not be created leaves nothing to clean up. After a failed write, the
    // TemporaryFile's destructor removes it.
    if (!file) return std::move(file).take_error();
    if (auto written = file->write_all(bytes); !written) return written;
    return file->commit(path, mode);
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) {
    return write_file_atomically(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                 mode);
}

}  // namespace pastorium
