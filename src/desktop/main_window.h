#pragma once
// The window "main": closing only hides it, and one toggle brings it up or
// puts it away (the summon shortcut, the status-bar menu and icon).
#include <memory>

#include "platform/app_handle.h"

namespace pastorium::desktop {

// The web-view window "main", or none.
std::shared_ptr<platform::Window> main_window(platform::AppHandle& app);

// Puts the window away only when it is visible on the workspace in use, not
// minimized and focused; brings it up in every other case. Main thread.
void toggle_main_window(platform::AppHandle& app);

// Brings the window up whatever its state: to the workspace in use, then
// unminimize, show, focus. Main thread.
void show_main_window(platform::AppHandle& app);

// Hides the window when there is one.
void hide_main_window(platform::AppHandle& app);

// The one window-event listener: a close request is refused and hides the window.
void on_window_event(platform::Window& window, platform::WindowEvent& event);

}  // namespace pastorium::desktop
