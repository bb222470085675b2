#pragma once
// The program's own arguments, read the same way for this start and for a
// later start in the session that hands its arguments over.
#include <string>
#include <vector>

#include "platform/app_handle.h"

namespace pastorium::app {

// The option that starts the program with its window created but not shown;
// the autostart entry starts it so at login.
inline constexpr const char* kStartHiddenOption = "--hidden";
// The option that lets WebKit's WebDriver drive the window "main".
inline constexpr const char* kAutomationOption = "--automation";

struct StartOptions {
    bool hidden = false;
    bool automation = false;
};

// Other arguments are left to whoever reads them.
StartOptions read_start_options(const std::vector<std::string>& arguments);

// A later start in the session handed its arguments over: the window comes up
// unless that start asked for none. Main thread.
void on_second_start(platform::AppHandle& app, const std::vector<std::string>& arguments);

}  // namespace pastorium::app
