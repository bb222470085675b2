/*
 * Fills the shell-independent capture entries of the start services: sweeping the drag cache,
 * starting the pasteboard watcher with the given options, and tracking the front application.
 */
#include "app/capture_services.h"

#include "capture/frontmost_app.h"
#include "capture/watcher.h"
#include "transfer/drag_files.h"

namespace pastorium::app {

void capture_start_services(StartServices& services, capture::CaptureOptions options) {
    // An explicit diagnostic writer in the options wins; otherwise the watcher reports through the
    // services' writer.
    if (!options.write_diagnostic) options.write_diagnostic = services.write_diagnostic;
    services.clear_drag_cache = [](platform::AppHandle& app) {
        auto data_dir = app.app_data_dir();
        // Without an app data folder there is no drag cache to sweep, so nothing happens.
        if (!data_dir) return;
        auto cache = transfer::drag_cache_dir(*data_dir);
        if (cache) transfer::clear_drag_cache(*cache);
    };
    services.start_watcher = [options](const platform::AppHandlePtr& app) { capture::start_watcher(app, options); };
    services.track_frontmost_app = [](const platform::AppHandlePtr& app) { capture::track_frontmost_app(app); };
}

}  // namespace pastorium::app
