// The one file writer: whatever system call fails on the way, the old file
// stays whole and no temporary file is left beside it; interrupted and short
// writes still give the whole file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/atomic_file.h"
#include "desktop/xdg_autostart.h"
#include "swapped_file_calls.h"
#include "transfer/data_files.h"

namespace pastorium {
namespace {

namespace fs = std::filesystem;

using test_support::SwappedCalls;

// Fails every write with ENOSPC before any byte is written, so the test can check that the
// writer's error text begins with strerror(ENOSPC).
ssize_t write_fails(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
int fsync_fails(int) {
    errno = EIO;
    return -1;
}
int rename_fails(const char*, const char*) {
    errno = EXDEV;
    return -1;
}
// Closes the descriptor for real and only then reports EIO, so a failed close still leaves no
// descriptor open across the many cases.
int close_fails(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}
int fchmod_fails(int, mode_t) {
    errno = EPERM;
    return -1;
}
int open_fails(const char*, int, mode_t) {
    errno = EACCES;
    return -1;
}

// Every other write is interrupted before it starts; the rest take one byte.
ssize_t interrupted_then_one_byte(int fd, const void* bytes, size_t count) {
    // This flag lives across calls and across tests in the process. It flips on each call: call 1
    // fails with EINTR, call 2 writes one byte, call 3 fails, and so on. A writer that retries
    // therefore needs 600 calls for the 300-byte file below.
    static bool interrupt = true;
    interrupt = !interrupt;
    if (!interrupt) {
        errno = EINTR;
        return -1;
    }
    // Writes at most one byte, so every successful write is short unless only one byte was asked
    // for; a zero count stays zero.
    return ::write(fd, bytes, count > 0 ? 1 : 0);
}

// Gives each test a folder of its own from mkdtemp and removes it with everything in it
// afterwards, so leftover temporary files from one test cannot pass or fail another.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, which is why it gets the string's own buffer and
        // the changed string becomes the folder.
        std::string pattern = (fs::temp_directory_path() / "pastorium-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    // Sorted so that comparing against an expected vector does not depend on the order the
    // directory lists its entries in.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

TEST_F(AtomicFile, AFailingCallLeavesTheOldFileWholeAndNoTemporaryFile) {
    struct Case {
        const char* call;
        std::function<void(FileCalls&)> swap;
        int error;
        bool names_the_target;  // else the temporary file or the folder
    };
    // Each row makes exactly one call fail. Only the rename error is expected to name the target;
    // the others name a path under folder_, that is, the temporary file or the folder.
    const Case cases[] = {
        {"open", [](FileCalls& c) { c.open = open_fails; }, EACCES, false},
        {"write", [](FileCalls& c) { c.write = write_fails; }, ENOSPC, false},
        {"fchmod", [](FileCalls& c) { c.fchmod = fchmod_fails; }, EPERM, false},
        {"fsync", [](FileCalls& c) { c.fsync = fsync_fails; }, EIO, false},
        {"close", [](FileCalls& c) { c.close = close_fails; }, EIO, false},
        {"rename", [](FileCalls& c) { c.rename = rename_fails; }, EXDEV, true},
    };
    const fs::path target = folder_ / "kept.txt";
    for (const Case& c : cases) {
        // Each failure is tried both over an existing file and with no file, since the two cases
        // leave different things to clean up.
        for (bool existed : {true, false}) {
            SCOPED_TRACE(std::string(c.call) + (existed ? ", over an old file" : ", no old file"));
            // Clears what the previous round left, so each round starts from only what `existed`
            // asks for.
            fs::remove(target);
            if (existed) write(target, "the old contents, whole");
            Result<void> written = success();
            {
                // The swap lasts only for this block, so the checks below read the folder with the
                // real calls restored; `written` is declared outside the block to survive it.
                SwappedCalls failing(c.swap);
                written = write_file_atomically(target, std::string(100'000, 'n'), 0644);
            }
            ASSERT_FALSE(written.ok());
            EXPECT_TRUE(written.error().starts_with(std::strerror(c.error))) << written.error();
            // The rename message must end with the target in parentheses; the others only need "("
            // followed by the folder path somewhere in the text.
            if (c.names_the_target)
                EXPECT_TRUE(written.error().ends_with("(" + target.string() + ")")) << written.error();
            else
                EXPECT_NE(written.error().find("(" + folder_.string()), std::string::npos) << written.error();
            // Over an old file, only kept.txt may remain, with its old bytes. Without one, the
            // folder must be empty, meaning no temporary file was left behind.
            if (existed) {
                EXPECT_EQ(read(target), "the old contents, whole");
                EXPECT_EQ(entries(), std::vector<std::string>{"kept.txt"});
            } else {
                EXPECT_EQ(entries(), std::vector<std::string>{});
            }
        }
    }
}

TEST_F(AtomicFile, InterruptedAndShortWritesGiveTheWholeFileWithItsMode) {
    const fs::path target = folder_ / "kept.txt";
    write(target, "old");
    std::string bytes;
    // Bytes 0 to 255 and then 0 to 43 again, so the content includes NUL and every high byte.
    // Anything dropped or repeated between the short writes would show in the comparison.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    {
        SwappedCalls slow([](FileCalls& c) { c.write = interrupted_then_one_byte; });
        auto written = write_file_atomically(target, bytes, 0640);
        ASSERT_TRUE(written.ok()) << written.error();
    }
    EXPECT_EQ(read(target), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask keeps only the permission bits, leaving out the file-type bits of st_mode.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.txt"});
}

// kept.txt starts as a link to outside.txt. Afterwards the link must be gone and a plain file must
// stand in its place, while outside.txt keeps its bytes.
TEST_F(AtomicFile, ALinkInTheTargetsPlaceIsReplacedNotWrittenThrough) {
    const fs::path outside = folder_ / "outside.txt";
    write(outside, "not ours");
    fs::create_symlink(outside, folder_ / "kept.txt");
    ASSERT_TRUE(write_file_atomically(folder_ / "kept.txt", std::string("ours"), std::nullopt).ok());
    EXPECT_EQ(read(outside), "not ours");
    EXPECT_FALSE(fs::is_symlink(folder_ / "kept.txt"));
    EXPECT_EQ(read(folder_ / "kept.txt"), "ours");
}

// The program's writers all go through the one writer, so a failing rename
// leaves each one's file as it was.
TEST_F(AtomicFile, EveryWriterKeepsItsOldFileWhenTheRenameFails) {
    desktop::AutostartPlugin plugin;
    plugin.program = "/opt/pastorium/pastorium";
    plugin.entry_file_name = "kept.desktop";
    // Points the autostart writer at folder_/autostart, so its entry lands inside the test's
    // folder.
    test_support::ScopedEnv config("XDG_CONFIG_HOME", folder_.string());
    fs::create_directories(folder_ / "autostart");
    struct Case {
        const char* writer;
        fs::path file;
        std::function<Result<void>()> write;
    };
    const Case cases[] = {
        {"the autostart entry", folder_ / "autostart" / "kept.desktop", [&] { return desktop::autostart_enable(plugin); }},
        {"a data file", folder_ / "data-file", [&] { return transfer::replace_file(folder_ / "data-file", "new"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        write(c.file, "the old contents, whole");
        Result<void> written = success();
        {
            SwappedCalls failing([](FileCalls& calls) { calls.rename = rename_fails; });
            written = c.write();
        }
        EXPECT_FALSE(written.ok());
        EXPECT_EQ(read(c.file), "the old contents, whole");
        // Counts regular files beside the target; exactly one means the target is still there and
        // no temporary file was left. The autostart subfolder is not counted, since it is a
        // directory.
        std::size_t beside = 0;
        for (const auto& entry : fs::directory_iterator(c.file.parent_path()))
            beside += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(beside, 1u);
    }
}

}  // namespace
}  // namespace pastorium
