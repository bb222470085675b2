#pragma once
// Start-up once the shell's event loop is ready: the data folder, the history
// database, the shared state, then the work of capture, desktop and retention,
// in a fixed order.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/timings.h"
#include "platform/app_handle.h"

namespace pastorium::app {

// The services that later steps start, given by the shell in use. An empty
// function skips its step.
struct StartServices {
    std::function<void(platform::AppHandle&)> clear_drag_cache;
    std::function<Result<void>(const platform::AppHandlePtr&)> build_tray;
    std::function<std::string(platform::AppHandle&)> load_summon_shortcut;
    std::function<Result<void>(const platform::AppHandlePtr&, const std::string&)> register_summon_shortcut;
    std::function<void(const platform::AppHandlePtr&)> start_watcher;
    std::function<void(const platform::AppHandlePtr&)> track_frontmost_app;
    // Runs on a thread of its own when PASTORIUM_SANDBOX_PROBE is set.
    std::function<void(platform::AppHandlePtr)> sandbox_probe;
    // Runs on a thread of its own for the rest of the process.
    std::function<void(platform::AppHandlePtr)> retention_loop;
    // Where the diagnostic lines go (standard error unless a test says otherwise).
    std::function<void(std::string_view)> write_diagnostic;
    // Registered for the run before any service starts.
    Timings timings;
};

// The services of a full run: the sandbox probe, the store's retention loop and standard error.
StartServices default_start_services();

Result<void> setup_app(const platform::AppHandlePtr& app, const StartServices& services);

// The text the program stops with when setup fails.
std::string setup_failure_text(const std::string& error);

}  // namespace pastorium::app
