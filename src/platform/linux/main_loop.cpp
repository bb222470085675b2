/*
 * Lets any thread hand a closure to the GLib default main context, either queued and left or
 * waited for until it finishes. The thread id stored once by remember_main_thread lets the main
 * thread run a waited-for step directly.
 */
#include "platform/linux/main_loop.h"

#include <glib.h>

#include <atomic>
#include <future>
#include <thread>

namespace pastorium::platform::linux_shell {
namespace {

std::atomic<std::thread::id> main_thread_id{};

// The heap copy posted by post_to_main_loop runs once and is freed here; G_SOURCE_REMOVE stops the
// idle source repeating.
gboolean run_posted(gpointer data) {
    auto* step = static_cast<std::function<void()>*>(data);
    (*step)();
    delete step;
    return G_SOURCE_REMOVE;
}

}  // namespace

void remember_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool is_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main_loop(std::function<void()> step) {
    // Always queued: invoking could run the step on this thread while nobody runs the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(step)), nullptr);
}

void run_on_main_loop(const std::function<void()>& step) {
    if (is_main_thread()) {
        step();
        return;
    }
    std::promise<void> finished;
    auto done = finished.get_future();
    post_to_main_loop([&] {
        step();
        finished.set_value();
    });
    done.wait();
}

}  // namespace pastorium::platform::linux_shell
