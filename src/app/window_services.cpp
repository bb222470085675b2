/*
 * Fills the summon-shortcut steps: the loader reads the saved shortcut from the AppState that
 * setup_app registers before it calls them, and registration is the window command's own function.
 */
#include "app/window_services.h"

#include "commands/window_bodies.h"
#include "desktop/summon.h"

namespace pastorium::app {

void window_start_services(StartServices& services) {
    services.load_summon_shortcut = [](platform::AppHandle& app) {
        return desktop::load_summon_shortcut(app.state<store::AppState>().get());
    };
    services.register_summon_shortcut = commands::window_bodies::register_summon_shortcut;
}

}  // namespace pastorium::app
