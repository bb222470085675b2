/*
 * Starts the harness executable at PASTORIUM_HARNESS_PATH with the data folder as its first
 * argument. Its standard input and output are joined to pipes, and its standard error goes to a
 * file truncated on each start. send writes a line, read_line hands out buffered output line by
 * line, and request combines them until the answer to the sent id. wait_exit closes input and
 * reaps the child. The destructor does the same and kills a child that outlives a bounded wait.
 * Copying is deleted because each object owns one child's pid and pipe descriptors.
 */
#pragma once
// The test harness as a child process, spoken to over its standard streams:
// one JSON line in, JSON lines out. Its standard error goes to a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pastorium::test_support {

class HarnessProcess {
public:
    HarnessProcess(const std::filesystem::path& data_dir, const std::filesystem::path& stderr_file,
                   std::vector<std::string> options = {})
        : stderr_file_(stderr_file) {
        // argv holds the program path, the data folder, then any options. The char pointers stay
        // valid because words outlives execv.
        std::vector<std::string> words = {PASTORIUM_HARNESS_PATH, data_dir.string()};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        // in carries writes to the child's standard input; out carries its standard output back.
        if (pipe(in) || pipe(out)) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // In the child, the pipe ends become descriptors 0 and 1, and the error file becomes
            // 2.
            dup2(in[0], 0);
            dup2(out[1], 1);
            int error_fd = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(error_fd, 2);
            // Closing the originals matters: a stray copy of in[1] in the child would keep its
            // input from ever reaching end of file.
            for (int fd : {in[0], in[1], out[0], out[1], error_fd}) close(fd);
            execv(PASTORIUM_HARNESS_PATH, argv.data());
            // Reached only if execv fails. _exit skips the copied atexit handlers and stdio
            // buffers, and wait_exit then reports 127.
            _exit(127);
        }
        // The parent drops the child's ends. If out[1] stayed open here, read would never see end
        // of file once the child exits.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    HarnessProcess(const HarnessProcess&) = delete;
    HarnessProcess& operator=(const HarnessProcess&) = delete;
    // Closing standard input ends the harness; one that has not ended after 10 s is killed.
    ~HarnessProcess() {
        close_input();
        // Checks up to 1000 times, 10 ms apart, for about 10 s. Skipped when wait_exit already
        // reaped the child.
        for (int waited = 0; pid_ > 0 && !exited_ && waited < 1000; ++waited) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
            else usleep(10'000);
        }
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        // A short or failed write fails the test, but the ASSERT only returns from send; the
        // calling test keeps running.
        ASSERT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // One line of standard output, or "" when none comes within 30 s.
    std::string read_line() {
        for (;;) {
            // Earlier reads may have buffered several lines. Those are handed out one per call
            // before anything more is read.
            auto newline = buffered_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            pollfd ready{stdout_, POLLIN, 0};
            // A timeout, poll error, end of file or read error all yield "", which callers cannot
            // tell apart from an empty output line.
            if (poll(&ready, 1, 30000) <= 0) return "";
            char chunk[4096];
            ssize_t got = read(stdout_, chunk, sizeof chunk);
            if (got <= 0) return "";
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Sends one line and answers every line written up to and including its answer.
    std::vector<std::string> request(const std::string& line) {
        send(line);
        // The answer is recognized by the prefix {"id":<id>, and dump() keeps the id's JSON form.
        // Event lines before it are collected too.
        std::string id = "{\"id\":" + nlohmann::json::parse(line)["id"].dump() + ",";
        std::vector<std::string> lines;
        for (;;) {
            std::string next = read_line();
            if (next.empty()) {
                ADD_FAILURE() << "no answer to " << line;
                return lines;
            }
            lines.push_back(next);
            if (next.starts_with(id)) return lines;
        }
    }

    void close_input() {
        // Setting -1 lets wait_exit and then the destructor both call this without closing twice.
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }

    // The exit status once standard input is closed.
    int wait_exit() {
        close_input();
        int status = 0;
        // Blocks with no timeout. exited_ stops the destructor from waiting again.
        waitpid(pid_, &status, 0);
        exited_ = true;
        // A child ended by a signal reports -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string stderr_text() const {
        // Reads the whole error file as bytes; a missing file gives "".
        std::ifstream in(stderr_file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path stderr_file_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1;
    std::string buffered_;
};

}  // namespace pastorium::test_support
