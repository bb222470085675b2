#pragma once
// The desktop's own pasteboard, workspace, dragging and status bar, registered
// in the shell's state registry as the core finds them.
#include "platform/app_handle.h"

namespace pastorium::platform::linux_shell {

// On the main thread, after GTK is up and before setup.
void register_linux_platform(AppHandle& app);

}  // namespace pastorium::platform::linux_shell
