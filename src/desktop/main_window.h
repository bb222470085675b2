#pragma once
// The main window as the status-bar menu, its icon and the summon shortcut see it.
#include "platform/app_handle.h"

namespace pastorium::desktop {

inline constexpr const char* kMainWindowLabel = "main";

// Puts the window away when it is visible, not minimized and focused;
// otherwise brings it up and focuses it. On the main thread.
void toggle_main_window(platform::AppHandle& app);

}  // namespace pastorium::desktop
