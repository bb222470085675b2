#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "app_fixture.h"
#include "child_process.h"
#include "platform/data_dir.h"
#include "swapped_file_calls.h"

namespace pastorium::app_test {
namespace {

// A process of its own that takes a lock on the data folder, says so through a
// pipe, and keeps it until it is killed: the lock file's, as older versions
// take it, or the folder's own.
class LockHolder {
public:
    enum class Holds { lock_file, folder };

    explicit LockHolder(const fs::path& data_dir, Holds holds = Holds::lock_file) {
        int ready[2];
        if (pipe(ready)) throw std::runtime_error("pipe failed");
        std::string path = (holds == Holds::folder ? data_dir : data_dir / "pastorium.lock").string();
        int flags = holds == Holds::folder ? O_RDONLY | O_DIRECTORY : O_RDWR | O_CREAT;
        pid_ = fork();
        if (pid_ == 0) {
            // Only system calls between fork and the end: the test process has threads.
            close(ready[0]);
            int fd = open(path.c_str(), flags, 0600);
            char answer = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char answer = 0;
        if (read(ready[0], &answer, 1) != 1 || answer != 'y') throw std::runtime_error("the holder got no lock");
        close(ready[0]);
    }
    ~LockHolder() { kill_now(); }
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

using test_support::open_descriptors;
using test_support::SwappedCalls;

// The errno value the swapped calls below fail with; 0 lets them through.
int failing_error = 0;

bool is_folder(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}
int open_folder_fails(const char* path, int flags, mode_t mode) {
    if (failing_error == 0 || !(flags & O_DIRECTORY)) return ::open(path, flags, mode);
    errno = failing_error;
    return -1;
}
int open_file_fails(const char* path, int flags, mode_t mode) {
    if (failing_error == 0 || (flags & O_DIRECTORY)) return ::open(path, flags, mode);
    errno = failing_error;
    return -1;
}
int flock_folder_fails(int fd, int operation) {
    if (failing_error == 0 || !is_folder(fd)) return ::flock(fd, operation);
    errno = failing_error;
    return -1;
}
int flock_file_fails(int fd, int operation) {
    if (failing_error == 0 || is_folder(fd)) return ::flock(fd, operation);
    errno = failing_error;
    return -1;
}
// Each call is interrupted once before it goes through.
int flock_interrupted_once(int fd, int operation) {
    static bool interrupted = false;
    interrupted = !interrupted;
    if (interrupted) {
        errno = EINTR;
        return -1;
    }
    return ::flock(fd, operation);
}

class DataDirLockTest : public AppTest {
protected:
    void SetUp() override { fs::create_directories(data_dir()); }
};

TEST_F(DataDirLockTest, AFolderLockedByAnotherProcessIsRefusedUntilThatProcessDies) {
    // An older version holds the lock file alone; this one holds the folder too.
    for (auto holds : {LockHolder::Holds::lock_file, LockHolder::Holds::folder}) {
        SCOPED_TRACE(holds == LockHolder::Holds::folder ? "the folder held" : "the lock file held");
        LockHolder holder(data_dir(), holds);
        auto refused = platform::lock_data_dir(data_dir());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), platform::data_dir_in_use_text(data_dir()));
        EXPECT_NE(refused.error().find(data_dir().string()), std::string::npos);

        // However the holder ends, kill -9 included, the lock goes with it.
        holder.kill_now();
        auto taken = platform::lock_data_dir(data_dir());
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_TRUE(fs::is_regular_file(data_dir() / "pastorium.lock"));
    }
}

TEST_F(DataDirLockTest, RemovingTheLockFileLeavesTheFolderLocked) {
    auto first = platform::lock_data_dir(data_dir());
    ASSERT_TRUE(first) << first.error();
    // Another process of the user's removes the file, or replaces it with a folder.
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a folder" : "removed");
        fs::remove_all(data_dir() / "pastorium.lock");
        if (replaced) fs::create_directory(data_dir() / "pastorium.lock");
        auto second = platform::lock_data_dir(data_dir());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), platform::data_dir_in_use_text(data_dir()));
    }
    // A flock belongs to the open file, so a second open here meets the lock
    // as another process does; the first lock's end frees the folder.
    fs::remove_all(data_dir() / "pastorium.lock");
    first->reset();
    EXPECT_TRUE(platform::lock_data_dir(data_dir()));
}

TEST_F(DataDirLockTest, TheLockIsHeldWhileItLivesAndNotPassedToAProgramStartedFromHere) {
    auto first = platform::lock_data_dir(data_dir());
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(platform::lock_data_dir(data_dir()));

    // A program started by exec while the lock is held (the restart after an
    // update is one). Its first line comes once its exec is over: until then
    // the forked child shares every open file, the lock's too.
    test_support::ChildProcess child({"/bin/sh", "-c", "echo started; exec sleep 30"});
    ASSERT_EQ(child.read_line(), "started");
    first->reset();
    auto again = platform::lock_data_dir(data_dir());
    EXPECT_TRUE(again) << again.error();
}

TEST_F(DataDirLockTest, SetupRefusesAFolderInUseAndNeverOpensItsHistory) {
    LockHolder holder(data_dir());
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), platform::data_dir_in_use_text(data_dir()));
    EXPECT_FALSE(fs::exists(db_path()));
    EXPECT_EQ(state(), nullptr);

    holder.kill_now();
    start_ok();
    // The running program holds the folder now.
    EXPECT_FALSE(platform::lock_data_dir(data_dir()));
    app_.reset();
    EXPECT_TRUE(platform::lock_data_dir(data_dir()));
}

TEST_F(DataDirLockTest, ALockFileThatCannotBeOpenedIsAnErrorNotAPass) {
    // A link in the lock file's place is never followed.
    fs::create_symlink(temp_.path() / "elsewhere", data_dir() / "pastorium.lock");
    auto refused = platform::lock_data_dir(data_dir());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("cannot open"), std::string::npos) << refused.error();
    EXPECT_FALSE(fs::exists(temp_.path() / "elsewhere"));
    EXPECT_FALSE(start());
    EXPECT_FALSE(fs::exists(db_path()));
}

// Whichever call fails, the lock answers why, naming what it concerns, and
// leaves no descriptor open and nothing locked.
TEST_F(DataDirLockTest, AFailingCallAnswersWhyAndLeavesNothingHeld) {
    const std::string folder = data_dir().string();
    const std::string file = (data_dir() / "pastorium.lock").string();
    struct Case {
        const char* call;
        std::function<void(FileCalls&)> swap;
        int error;
        std::string answer;
    };
    const Case cases[] = {
        {"opening the folder", [](FileCalls& c) { c.open = open_folder_fails; }, EACCES, "cannot open " + folder},
        {"locking the folder", [](FileCalls& c) { c.flock = flock_folder_fails; }, ENOLCK, "cannot lock " + folder},
        {"opening the lock file", [](FileCalls& c) { c.open = open_file_fails; }, EACCES, "cannot open " + file},
        {"locking the lock file", [](FileCalls& c) { c.flock = flock_file_fails; }, ENOLCK, "cannot lock " + file},
    };
    const std::size_t before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Result<std::shared_ptr<platform::DataDirLock>> refused = make_error("not run");
        {
            SwappedCalls failing(c.swap);
            failing_error = c.error;
            refused = platform::lock_data_dir(data_dir());
            failing_error = 0;
        }
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.answer + ": " + std::strerror(c.error));
        EXPECT_EQ(open_descriptors(), before);
        auto taken = platform::lock_data_dir(data_dir());
        EXPECT_TRUE(taken) << taken.error();
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(DataDirLockTest, InterruptedLockingIsTriedAgain) {
    SwappedCalls interrupted([](FileCalls& c) { c.flock = flock_interrupted_once; });
    auto taken = platform::lock_data_dir(data_dir());
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_FALSE(platform::lock_data_dir(data_dir()));
}

// NFS takes a flock as a write lock, which a folder (open read-only) cannot
// have: the lock file is then held alone, as older versions hold it.
TEST_F(DataDirLockTest, AFolderTheFileSystemCannotLockLeavesTheLockFileInCharge) {
    const std::size_t before = open_descriptors();
    SwappedCalls nfs([](FileCalls& c) { c.flock = flock_folder_fails; });
    failing_error = EBADF;
    auto taken = platform::lock_data_dir(data_dir());
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(open_descriptors(), before + 1);
    auto second = platform::lock_data_dir(data_dir());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), platform::data_dir_in_use_text(data_dir()));
    taken->reset();
    EXPECT_TRUE(platform::lock_data_dir(data_dir()));
    failing_error = 0;
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace pastorium::app_test
