#pragma once
// The services run registers before setup, in the order updater,
// global-shortcut, autostart; each is found by type for the rest of the run.
#include <filesystem>
#include <string>
#include <vector>

#include "app/start_options.h"
#include "platform/app_handle.h"

namespace pastorium::app {

// How the program was started: its installed path and its arguments.
struct ProgramStart {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// The running program's absolute path (from /proc/self/exe) and argv[1..].
ProgramStart program_start(int argc, char** argv);

// The updater, given the update-signature public key of the configuration, trimmed.
// The restart after an update, which the user asked for in the window, shows the window.
void register_updater(platform::StateRegistry& states, const ProgramStart& start);

// Start at login, whose entry starts the program hidden, and the mark of the
// page's start that its sandbox probe waits for.
void register_autostart(platform::StateRegistry& states, const ProgramStart& start);

}  // namespace pastorium::app
