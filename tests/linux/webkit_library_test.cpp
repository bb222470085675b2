// Loading WebKitGTK where no thread can be started for it: in a child process whose address
// space has no room left for another thread's stack.
#include "platform/linux/webkit_library.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace pastorium::platform::linux_shell {
namespace {

std::size_t address_space_bytes() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

constexpr int kThrew = 3;

TEST(WebKitLibrary, AThreadThatCannotStartIsAnsweredWithWhy) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        // Every new thread wants a fresh 256 MiB stack (none of the stacks glibc keeps is that
        // large); the address space may grow by 32 MiB.
        pthread_attr_t large_stacks;
        pthread_attr_init(&large_stacks);
        pthread_attr_setstacksize(&large_stacks, 256 << 20);
        pthread_setattr_default_np(&large_stacks);
        rlimit room{address_space_bytes() + (32 << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &room);
        std::optional<std::string> heard;
        try {
            load_webkit_library_in_background(
                [&](Result<void> loaded) { heard = loaded ? std::string("loaded") : loaded.error(); });
        } catch (...) {
            // In the program, the end of it.
            _exit(kThrew);
        }
        while (!heard) g_main_context_iteration(nullptr, TRUE);
        (void)!write(out[1], heard->data(), heard->size());
        _exit(0);
    }
    close(out[1]);
    std::string heard;
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) heard.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), kThrew) << "the load threw instead of answering";
    EXPECT_EQ(heard.rfind("cannot load WebKitGTK: no thread to load it on: ", 0), 0u) << heard;
    EXPECT_GT(heard.size(), std::string("cannot load WebKitGTK: no thread to load it on: ").size()) << heard;
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
