#include "platform/linux/gtk_start.h"

#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

namespace pastorium::platform::linux_shell {

Result<void> start_gtk(int* argc, char*** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return make_error("no X display: DISPLAY is not set (Pastorium needs an X11 session or XWayland)");
    gdk_set_allowed_backends("x11");
    // Matches the desktop entry's StartupWMClass whatever name the program was started by.
    gdk_set_program_class(PASTORIUM_WM_CLASS);
    if (!gtk_init_check(argc, argv)) return make_error("cannot open X display \"" + std::string(display) + "\"");
    return success();
}

}  // namespace pastorium::platform::linux_shell
