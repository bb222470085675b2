/*
 * Finds how the program was started and registers the updater, the autostart service and the
 * page-start mark in the state registry. program_start runs first, and its path and arguments feed
 * both register functions, which store their own copies in the services they build.
 */
#include "app/plugins.h"

#include <unistd.h>

#include <memory>

#include "app/config.h"
#include "commands/page_state.h"
#include "common/unicode.h"
#include "desktop/updater.h"
#include "desktop/xdg_autostart.h"

namespace pastorium::app {

ProgramStart program_start(int argc, char** argv) {
    ProgramStart start;
    std::error_code unreadable;
    // Reading /proc/self/exe gives the resolved binary path and reports failure through the
    // error_code instead of throwing; only then is argv[0] made absolute against the current
    // directory, and with no argv[0] the path stays empty.
    start.program = std::filesystem::read_symlink("/proc/self/exe", unreadable);
    if (unreadable && argc > 0) start.program = std::filesystem::absolute(argv[0], unreadable);
    for (int i = 1; i < argc; ++i) start.args.emplace_back(argv[i]);
    return start;
}

void register_updater(platform::StateRegistry& states, const ProgramStart& start) {
    auto updater = std::make_shared<desktop::UpdaterPlugin>();
    updater->public_key = std::string(unicode::trim_white_space(config::kUpdaterPublicKey));
    updater->endpoint = std::string(config::kUpdaterEndpoint);
    updater->installed_program = start.program;
    // The hidden option is dropped so that a restart after an update shows the window even if this
    // run came from login, e.g. {"--hidden", "--automation"} restarts with {"--automation"}.
    for (const auto& arg : start.args)
        if (arg != kStartHiddenOption) updater->restart_args.push_back(arg);
    states.manage(std::move(updater));
}

void register_autostart(platform::StateRegistry& states, const ProgramStart& start) {
    auto autostart = std::make_shared<desktop::AutostartPlugin>();
    autostart->program = start.program;
    // The entry starts the program with only the hidden option; this run's other arguments are not
    // carried over.
    autostart->launch_args = {kStartHiddenOption};
    autostart->entry_file_name = std::string(config::kBundleIdentifier) + ".desktop";
    states.manage(std::move(autostart));
    // The sandbox probe, which reports on start at login, waits for the page's first call.
    states.manage(std::make_shared<commands::PageStart>());
}

}  // namespace pastorium::app
