/*
 * Fills the process-wide table of file system calls with the system's own functions, and words an
 * errno together with the path it concerns.
 */
#include "common/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pastorium {
namespace {

// open's mode is variadic; the table's entry always passes one.
int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

FileCalls& file_calls() {
    // A function-local static is built once, thread-safely, on first use; every caller gets the
    // same table, so entries a test swaps stay swapped until it restores them.
    static FileCalls calls{
        .open = system_open,
        .read = ::read,
        .write = ::write,
        .lseek = ::lseek,
        .fchmod = ::fchmod,
        .fsync = ::fsync,
        .flock = ::flock,
        .close = ::close,
        .stat = ::stat,
        .lstat = ::lstat,
        .fstat = ::fstat,
        .fstatat = ::fstatat,
        .rename = ::rename,
        .unlink = ::unlink,
        .unlinkat = ::unlinkat,
        .fdopendir = ::fdopendir,
        .readdir = ::readdir,
        .closedir = ::closedir,
    };
    return calls;
}

Error file_error(int error, const std::filesystem::path& path) {
    return make_error(errno_text(error) + " (" + path.string() + ")");
}

}  // namespace pastorium
