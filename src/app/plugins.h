#pragma once
// The shell's three services, installed before the loop in this order:
// updater, global-shortcut, autostart. The updater and start at login only
// leave their settings in the state registry until their work is built.
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"

namespace pastorium::app {

struct UpdaterSettings {
    // The update-signature public key, trimmed of surrounding white space.
    std::string public_key;
};

struct AutostartSettings {
    std::vector<std::string> launch_arguments;
};

void install_updater(platform::AppHandle& app, std::string_view public_key);
void install_autostart(platform::AppHandle& app);

// Leading and trailing ASCII white space removed.
std::string trim_key_text(std::string_view text);

}  // namespace pastorium::app
