#pragma once
// Connects GTK to the X server. Pastorium speaks X11 only (Wayland sessions
// reach it through XWayland), so the X11 backend is the only one allowed.
#include "common/result.h"

namespace pastorium::platform::linux_shell {

// Success, or why there is no display to run on.
Result<void> start_gtk(int* argc, char*** argv);

}  // namespace pastorium::platform::linux_shell
