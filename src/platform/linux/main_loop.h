#pragma once
// Handing work to GTK's main loop, the only thread that may touch GTK or X.
#include <functional>

namespace pastorium::platform::linux_shell {

// Called once on the main thread before any other thread starts.
void remember_main_thread();
bool is_main_thread();

// Runs the step on the main loop and waits for it; on the main thread, at once.
// The main thread must never wait for the caller meanwhile.
void run_on_main_loop(const std::function<void()>& step);

// Queues the step for the main loop and returns at once.
void post_to_main_loop(std::function<void()> step);

}  // namespace pastorium::platform::linux_shell
