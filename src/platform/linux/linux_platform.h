#pragma once
// The desktop's own pasteboard, workspace, dragging and status bar, registered
// in the shell's state registry as the core finds them.
#include <string>

#include "platform/app_handle.h"

namespace pastorium::platform::linux_shell {

// On the main thread, after GTK is up and before setup.
void register_linux_platform(AppHandle& app);

// The "global-shortcut" service. In a Wayland session whose portal offers
// GlobalShortcuts the desktop binds the shortcut (DesktopShortcuts, shown to the
// user as `description`); everywhere else the program grabs its keys on the X
// root window (GlobalShortcuts). Main thread, after GTK is up.
void register_global_shortcuts(AppHandle& app, std::string description);

}  // namespace pastorium::platform::linux_shell
