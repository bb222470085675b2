#include "app/start_options.h"

#include "desktop/main_window.h"

namespace pastorium::app {

StartOptions read_start_options(const std::vector<std::string>& arguments) {
    StartOptions options;
    for (const auto& argument : arguments) {
        if (argument == kStartHiddenOption) options.hidden = true;
        if (argument == kAutomationOption) options.automation = true;
    }
    return options;
}

void on_second_start(platform::AppHandle& app, const std::vector<std::string>& arguments) {
    // A start at login while the program runs leaves the window as it is.
    if (read_start_options(arguments).hidden) return;
    desktop::show_main_window(app);
}

}  // namespace pastorium::app
