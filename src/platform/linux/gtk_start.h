#pragma once
// Connects GTK to the X server and claims the session's one Pastorium.
// Pastorium speaks X11 only (Wayland sessions reach it through XWayland), so
// the X11 backend is the only one allowed.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace pastorium::platform::linux_shell {

// Success, or why there is no display to run on: DISPLAY names none. Needs no GTK.
Result<void> find_display();

// Connects GTK to the display find_display found; success, or why it cannot.
Result<void> start_gtk(int* argc, char*** argv);

// Either this process is the session's Pastorium (without a session bus every
// process is), or the one already running was handed this start's arguments and answered.
struct SessionClaim {
    bool handed_over = false;
    // The process's session bus connection, held for the run; none without a session bus.
    // GDBus shares it: the status-bar icon and its menu answer on it too.
    GDBusConnection* bus = nullptr;
};

// Runs on the main thread with the arguments a later start handed over (none
// when something else only asked the application to activate).
using SecondStartHandler = std::function<void(std::vector<std::string> arguments)>;

// Registers the unique application named by the identifier on the session bus.
// When another process holds the name, hands it `arguments` (its "start" action,
// through the standard ActivateAction) and waits for its answer. A holder that
// is no application leaves this process on its own (the data folder's lock
// still applies); one that never answers is a failure.
Result<SessionClaim> claim_session(const std::string& application_id, const std::vector<std::string>& arguments,
                                   SecondStartHandler on_second_start);

// Waits until every message queued on the bus has been written, at most `limit`; a
// missing or closed bus waits for nothing. GDBus writes from a thread of its own, so
// a reply handed to it just before the process leaves is otherwise lost to its caller.
void flush_session_bus(GDBusConnection* bus, std::chrono::milliseconds limit);

}  // namespace pastorium::platform::linux_shell
