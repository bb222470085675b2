#pragma once
// The application context handed to the shell at start: configuration and the
// embedded page. Built once, from constants, before the event loop runs.
#include <string_view>

#include "app/config.h"

namespace pastorium::app {

struct AppContext {
    const config::PackageInfo* package = nullptr;
    const config::WindowConfig* main_window = nullptr;
    std::string_view content_security_policy;
    std::string_view bundle_identifier;
};

AppContext generated_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. Stops the program with "unable to create thread with 8MiB stack" when
// that thread cannot be created.
AppContext generated_context_on_large_stack();

}  // namespace pastorium::app
