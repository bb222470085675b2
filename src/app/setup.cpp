/*
 * Runs start-up in a fixed order: data folder, folder lock, history database, shared AppState,
 * then the optional StartServices steps, then the detached threads. Any failure up to the tray
 * step returns at once and leaves later steps undone; setup_failure_text wraps that error.
 * default_start_services fills only the probe, the retention loop and the diagnostic writer, and
 * the other fill-in functions add the tray and shortcut steps.
 */
#include "app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "commands/page_state.h"
#include "common/clock.h"
#include "common/threads.h"
#include "desktop/autostart.h"
#include "platform/data_dir.h"
#include "platform/global_shortcut.h"
#include "platform/page_events.h"
#include "store/database.h"
#include "store/rules.h"

namespace pastorium::app {
namespace {

// Flushed right away so the line still shows if the process ends just after.
void write_stderr(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

StartServices default_start_services() {
    StartServices services;
    // The handle is taken by value, so the probe thread holds its own reference for as long as it
    // runs.
    services.sandbox_probe = [](platform::AppHandlePtr app) {
        write_stderr(desktop::sandbox_probe_line(*app, commands::page_reached));
    };
    services.retention_loop = [](platform::AppHandlePtr app) { store::retention_loop(std::move(app)); };
    services.write_diagnostic = write_stderr;
    return services;
}

std::string setup_failure_text(const std::string& error) { return "Failed to setup app: " + error; }

Result<void> setup_app(const platform::AppHandlePtr& app, const StartServices& services) {
    // Falls back to standard error when no writer is set, so a hand-built StartServices still gets
    // its lines; each line gets its newline here.
    auto diagnostic = [&](const std::string& line) {
        if (services.write_diagnostic)
            services.write_diagnostic(line + "\n");
        else
            write_stderr(line + "\n");
    };
    diagnostic("[build] dev=false (dev=true loads the dev server, not the embedded frontend)");
    app->states().manage(std::make_shared<Timings>(services.timings));

    ASSIGN_OR_RETURN(data_dir, app->app_data_dir());
    std::error_code created;
    // An existing folder is no error; a real failure is returned with the folder path appended.
    std::filesystem::create_directories(*data_dir, created);
    if (created) return make_error(created.message() + " (" + data_dir->string() + ")");

    // One program per data folder: a start that cannot have the folder never opens its history.
    if (!app->state<platform::DataDirLock>()) {
        // A lock already in the registry is kept, so lock_data_dir runs at most once per handle.
        ASSIGN_OR_RETURN(lock, platform::lock_data_dir(*data_dir));
        app->states().manage(std::move(lock).value());
    }

    auto database_path = *data_dir / store::kDatabaseFileName;
    ASSIGN_OR_RETURN(main, store::open_main_connection(database_path));
    RETURN_IF_ERROR(store::run_opening_steps(*main));
    // Expired items are pruned against the current clock before AppState exists, so no reader sees
    // them.
    RETURN_IF_ERROR(store::prune_expired(*main, clock::now()));

    std::optional<store::Connection> reader;
    // Only the main connection is required; a failed reader connection writes a line and AppState
    // gets an empty reader.
    if (auto opened = store::open_reader_connection(database_path); opened)
        reader = std::move(opened).value();
    else
        diagnostic("image reader: " + opened.error());

    app->states().manage(std::make_shared<store::AppState>(std::move(main).value(), std::move(reader)));

    if (services.clear_drag_cache) services.clear_drag_cache(*app);

    if (services.build_tray)
        RETURN_IF_ERROR(services.build_tray(app));

    if (services.register_summon_shortcut) {
        // The functions are captured by copy so the lambda can run on another thread or on a later
        // restart without the StartServices it came from.
        auto register_saved = [load = services.load_summon_shortcut, register_with = services.register_summon_shortcut,
                               write = services.write_diagnostic ? services.write_diagnostic : write_stderr](
                                  const platform::AppHandlePtr& app) {
            // Without a loader an empty shortcut string is passed to registration.
            std::string shortcut = load ? load(*app) : "";
            // A failed registration writes a line and emits the failure event with the error text,
            // but setup still carries on.
            if (auto registered = register_with(app, shortcut); !registered) {
                write("summon shortcut: " + registered.error() + "\n");
                (void)app->emit(platform::kSummonFailedEvent, registered.error());
            }
        };
        if (auto desktop = app->state<platform::DesktopShortcuts>()) {
            // A desktop that binds the shortcut itself may ask the user first; start-up goes on meanwhile.
            spawn_detached_or_abort(register_saved, app);
            // Its service started again holds none of the program's bindings: the shortcut is asked for as now.
            // The service is the shell's, so it holds the shell weakly.
            std::weak_ptr<platform::AppHandle> weak_app = app;
            // The callback holds the handle weakly; once the handle is gone a restart of the
            // service does nothing.
            desktop->when_restarted([weak_app, register_saved] {
                if (auto app = weak_app.lock()) spawn_detached_or_abort(register_saved, std::move(app));
            });
        } else {
            // Without the desktop shortcut service, registration runs here, before the watcher
            // starts.
            register_saved(app);
        }
    }

    if (services.start_watcher) services.start_watcher(app);
    if (services.track_frontmost_app) services.track_frontmost_app(app);

    // The probe runs when the variable is set at all, even to an empty value.
    if (services.sandbox_probe && std::getenv("PASTORIUM_SANDBOX_PROBE") != nullptr)
        spawn_detached_or_abort(services.sandbox_probe, app);
    if (services.retention_loop) spawn_detached_or_abort(services.retention_loop, app);
    return success();
}

}  // namespace pastorium::app
