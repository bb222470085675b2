/*
 * Runs the harness program as a child process, writes one JSON request per line to its standard
 * input and compares each JSON line it answers with. It then closes that input and checks the exit
 * status and standard error. HarnessProcess owns the child and the test's ends of three pipes.
 * read_line keeps bytes past a newline for its next call, and wait_exit belongs after the last
 * read.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core_fixture.h"

namespace pastorium::core_test {
namespace {

// The harness as a child process, spoken to over its standard streams.
class HarnessProcess {
public:
    explicit HarnessProcess(const fs::path& data_dir) {
        int in[2], out[2], err[2];
        // Each pipe array holds a read end then a write end. The child uses in[0], out[1] and
        // err[1]; the test keeps the opposite ends.
        if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // Once dup2 has run, the originals are closed so that only descriptors 0 to 2 refer to
            // the pipes. A stray copy of in[1] in the child would keep its input from reaching end
            // of file.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            execl(PASTORIUM_HARNESS_PATH, PASTORIUM_HARNESS_PATH, data_dir.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the forked test process's exit handlers,
            // and 127 becomes the exit status.
            _exit(127);
        }
        // The parent drops the child's ends, so reads on stdout_ and stderr_ see end of file once
        // the child exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~HarnessProcess() {
        // Closing input first lets a live harness finish. A child that wait_exit never reaped is
        // then killed and reaped.
        close_input();
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
        close(stderr_);
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // One line of standard output, or "" after 10 s.
    std::string read_line() {
        for (;;) {
            // A line already buffered is returned first: after reading "a\nb", this returns "a"
            // and keeps "b".
            auto newline = buffered_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            pollfd ready{stdout_, POLLIN, 0};
            // A timeout after 10000 ms (0) or a poll error (-1) both give "", so a silent harness
            // fails the comparison instead of hanging.
            if (poll(&ready, 1, 10000) <= 0) return "";
            char chunk[4096];
            ssize_t got = read(stdout_, chunk, sizeof chunk);
            // Zero means the child closed its output; any partial line still in buffered_ is not
            // returned.
            if (got <= 0) return "";
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void close_input() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }
    // The exit status after standard input closed, and everything on standard error.
    int wait_exit() {
        // End of file on standard input lets the harness finish, so waitpid can return.
        close_input();
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        char chunk[4096];
        ssize_t got;
        while ((got = read(stderr_, chunk, sizeof chunk)) > 0) stderr_text.append(chunk, static_cast<std::size_t>(got));
        // A child ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string stderr_text;

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string buffered_;
};

class CoreHarness : public ::testing::Test {
protected:
    TempFolder temp_;
    fs::path data_dir() { return temp_.path() / "nested" / "data"; }
};

TEST_F(CoreHarness, AnswersCommandsAndEmitsExpiredOnARetentionPass) {
    HarnessProcess harness(data_dir());
    harness.send(R"({"id":1,"cmd":"app_version"})");
    EXPECT_EQ(harness.read_line(), R"({"id":1,"ok":"0.3.6"})");
    harness.send(R"({"id":2,"cmd":"no_such","args":{}})");
    EXPECT_EQ(harness.read_line(), R"({"id":2,"err":"Command no_such not found"})");
    harness.send(R"({"id":3,"cmd":"counts"})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":3,"err":"invalid args `category` for command `counts`: command counts missing required key category"})");
    harness.send(R"({"id":4,"cmd":"set_settings","args":{"settings":{"category":"text","persist":true,"persist":false}}})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":4,"err":"invalid args `settings` for command `set_settings`: duplicate field `persist`"})");

    // Seeded beside the running program, through a connection of our own.
    {
        // The block closes this connection before the harness runs retention.
        RawDb raw(data_dir() / "pastorium.db");
        // With keep_secs 100 and the clock at 1000, the copy made at 100 is 900 s old and expires,
        // while the one at 950 is 50 s old and stays.
        raw.exec("UPDATE settings SET keep_secs = 100 WHERE category = 'text'");
        insert_copy(raw.raw(), Copy("text", "old").at(100));
        insert_copy(raw.raw(), Copy("text", "new").at(950));
    }
    harness.send(R"({"id":5,"clock":1000})");
    EXPECT_EQ(harness.read_line(), R"({"id":5,"ok":null})");
    harness.send(R"({"id":6,"retention":true})");
    // The expired event, counting one copy, precedes the reply to request 6.
    EXPECT_EQ(harness.read_line(), R"({"event":"expired","payload":1})");
    EXPECT_EQ(harness.read_line(), R"({"id":6,"ok":null})");
    harness.send(R"({"id":7,"retention":true})");
    EXPECT_EQ(harness.read_line(), R"({"id":7,"ok":null})");
    harness.send(R"({"id":8,"cmd":"list_items","args":{"category":"text","limit":100,"offset":0}})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":8,"ok":[{"id":2,"category":"text","preview":"new","bytes":3,"pinned":false,"created":950}]})");
    EXPECT_EQ(harness.wait_exit(), 0);
    EXPECT_EQ(harness.stderr_text, "[build] dev=false (dev=true loads the dev server, not the embedded frontend)\n");
}

// A search must answer however far apart the ids lie; run in the child so a
// regression shows as a missing answer rather than a stuck test.
TEST_F(CoreHarness, SearchAnswersWithFarApartIds) {
    HarnessProcess harness(data_dir());
    harness.send(R"({"id":1,"cmd":"app_version"})");
    ASSERT_EQ(harness.read_line(), R"({"id":1,"ok":"0.3.6"})");
    {
        RawDb raw(data_dir() / "pastorium.db");
        // The ids are 1, 2^62 and 2^63 - 1, the largest signed 64-bit value; only the first
        // matches "needle".
        raw.exec("INSERT INTO items (id, category, data, preview, bytes, hash, pinned, created) VALUES "
                 "(1, 'text', CAST('needle one' AS BLOB), 'needle one', 10, 0, 0, 1), "
                 "(4611686018427387904, 'text', CAST('other' AS BLOB), 'other', 5, 0, 0, 2), "
                 "(9223372036854775807, 'link', CAST('https://x.example' AS BLOB), 'https://x.example', 17, 0, 0, 3)");
    }
    harness.send(R"({"id":2,"cmd":"search_items","args":{"query":"needle","limit":10}})");
    EXPECT_EQ(harness.read_line(),
              R"({"id":2,"ok":[{"id":1,"category":"text","preview":"needle one","bytes":10,"pinned":false,"created":1}]})");
    EXPECT_EQ(harness.wait_exit(), 0);
}

TEST_F(CoreHarness, StartOnAFileThatIsNotADatabaseFailsAndLeavesItAlone) {
    fs::create_directories(data_dir());
    // 4096 bytes of 'q', broken by a newline every 64 bytes.
    std::string text(4096, 'q');
    for (std::size_t i = 0; i < text.size(); i += 64) text[i] = '\n';
    write_file(data_dir() / "pastorium.db", text);
    HarnessProcess harness(data_dir());
    harness.send(R"({"id":1,"cmd":"app_version"})");
    EXPECT_NE(harness.wait_exit(), 0);
    EXPECT_NE(harness.stderr_text.find("Failed to setup app: file is not a database\n"), std::string::npos)
        << harness.stderr_text;
    // The failed start leaves the file byte for byte as written.
    EXPECT_EQ(read_file(data_dir() / "pastorium.db"), text);
}

}  // namespace
}  // namespace pastorium::core_test
