#include "app/plugins.h"

namespace pastorium::app {

std::string trim_key_text(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    return std::string(text.substr(first, last - first + 1));
}

void install_updater(platform::AppHandle& app, std::string_view public_key) {
    app.states().manage(std::make_shared<UpdaterSettings>(UpdaterSettings{trim_key_text(public_key)}));
}

void install_autostart(platform::AppHandle& app) {
    app.states().manage(std::make_shared<AutostartSettings>());
}

}  // namespace pastorium::app
