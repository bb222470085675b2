#include "platform/linux/linux_platform.h"

#include "platform/linux/gtk_drag.h"
#include "platform/linux/linux_tray.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/x11_workspace.h"

namespace pastorium::platform::linux_shell {

void register_linux_platform(AppHandle& app) {
    remember_main_thread();
    app.states().manage<Pasteboard>(std::make_shared<X11Pasteboard>());
    app.states().manage<Workspace>(std::make_shared<X11Workspace>());
    app.states().manage<DragSession>(std::make_shared<GtkDragSession>());
    app.states().manage<Tray>(std::make_shared<LinuxTray>());
}

}  // namespace pastorium::platform::linux_shell
