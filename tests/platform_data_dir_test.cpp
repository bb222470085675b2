#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_fixture.h"
#include "platform/data_dir.h"

namespace pastorium::app_test {
namespace {

// A process of its own that takes the folder's lock, says so through a pipe,
// and keeps it until it is killed.
class LockHolder {
public:
    explicit LockHolder(const fs::path& data_dir) {
        int ready[2];
        if (pipe(ready)) throw std::runtime_error("pipe failed");
        std::string path = (data_dir / "pastorium.lock").string();
        pid_ = fork();
        if (pid_ == 0) {
            // Only system calls between fork and the end: the test process has threads.
            close(ready[0]);
            int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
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

class DataDirLockTest : public AppTest {
protected:
    void SetUp() override { fs::create_directories(data_dir()); }
};

TEST_F(DataDirLockTest, AFolderLockedByAnotherProcessIsRefusedUntilThatProcessDies) {
    LockHolder holder(data_dir());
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

TEST_F(DataDirLockTest, TheLockIsHeldWhileItLivesAndNotPassedToAProgramStartedFromHere) {
    auto first = platform::lock_data_dir(data_dir());
    ASSERT_TRUE(first) << first.error();
    EXPECT_FALSE(platform::lock_data_dir(data_dir()));

    // A program started by exec while the lock is held (the restart after an update is one).
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(100'000);
    first->reset();
    auto again = platform::lock_data_dir(data_dir());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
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

}  // namespace
}  // namespace pastorium::app_test
