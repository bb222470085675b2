// Pastorium's entry. The window, status-bar icon and summon shortcut need the
// desktop shell, which this build does not have yet: it runs the history core
// and capture headless on the user's data folder until it is stopped, capture
// watching an in-memory pasteboard until the desktop's own is built.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "app/capture_services.h"
#include "app/config.h"
#include "app/context.h"
#include "app/plugins.h"
#include "app/setup.h"
#include "app/status_bar_services.h"
#include "platform/data_dir.h"
#include "platform/memory/memory_app.h"
#include "platform/memory/memory_platform.h"

int main(int argc, char** argv) {
    using namespace pastorium;
    auto context = app::generated_context_on_large_stack();
    auto data_dir = platform::user_app_data_dir(context.bundle_identifier);
    if (!data_dir) {
        std::fprintf(stderr, "%s\n", app::setup_failure_text(data_dir.error()).c_str());
        return 1;
    }
    // Blocked before any thread starts, so that every thread inherits it and sigwait sees the signal.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto shell = std::make_shared<platform::MemoryApp>(*data_dir);
    auto start = app::program_start(argc, argv);
    app::register_updater(shell->states(), start);
    app::register_autostart(shell->states(), start);
    // The in-memory pasteboard stands in until the desktop's own is built.
    platform::register_memory_platform(*shell);
    auto services = app::default_start_services();
    app::status_bar_start_services(services);
    app::capture_start_services(services);
    auto started = app::setup_app(shell, services);
    if (!started) {
        std::fprintf(stderr, "%s\n", app::setup_failure_text(started.error()).c_str());
        return 1;
    }
    std::fprintf(stderr, "Pastorium %s is running without a window (this build has none yet); history in %s. "
                         "Press Ctrl+C to stop.\n",
                 std::string(config::kVersion).c_str(), data_dir->c_str());
    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
