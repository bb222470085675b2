#include "app/window_services.h"

#include "commands/window_bodies.h"
#include "desktop/summon.h"

namespace pastorium::app {

void window_start_services(StartServices& services) {
    services.load_summon_shortcut = [](platform::AppHandle& app) {
        auto state = app.state<store::AppState>();
        return state ? desktop::load_summon_shortcut(*state) : std::string(desktop::kDefaultSummonShortcut);
    };
    services.register_summon_shortcut = commands::window_bodies::register_summon_shortcut;
}

}  // namespace pastorium::app
