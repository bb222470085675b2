#pragma once
// Connects GTK to the X server and claims the session's one Pastorium.
// Pastorium speaks X11 only (Wayland sessions reach it through XWayland), so
// the X11 backend is the only one allowed.
#include <functional>
#include <string>

#include "common/result.h"

namespace pastorium::platform::linux_shell {

// Success, or why there is no display to run on.
Result<void> start_gtk(int* argc, char*** argv);

// Either this process is the session's Pastorium (without a session bus every
// process is), or the one already running was asked for its window and answered.
struct SessionClaim {
    bool handed_over = false;
};

// Registers the unique application named by the identifier on the session bus.
// When another process holds the name, asks it to activate and waits for its
// answer; `on_activate` runs on the main thread each time a later start asks
// this one. A holder that is no application leaves this process on its own
// (the data folder's lock still applies); one that never answers is a failure.
Result<SessionClaim> claim_session(const std::string& application_id, std::function<void()> on_activate);

}  // namespace pastorium::platform::linux_shell
