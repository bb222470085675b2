/*
 * Puts the Linux implementations of the shell's services into the app's state registry.
 * Pasteboard, workspace, dragging and tray always get their X11 or GTK versions. Global shortcuts
 * go to the desktop portal only in a Wayland session whose portal offers them, and to X11 key
 * grabs otherwise.
 */
#include "platform/linux/linux_platform.h"

#include "platform/linux/gtk_drag.h"
#include "platform/linux/linux_tray.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/portal_shortcuts.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/x11_shortcuts.h"
#include "platform/linux/x11_workspace.h"

namespace pastorium::platform::linux_shell {

void register_linux_platform(AppHandle& app) {
    // Stored first, so that later calls from other threads can tell they must hand GTK work to
    // this thread.
    remember_main_thread();
    app.states().manage<Pasteboard>(std::make_shared<X11Pasteboard>());
    app.states().manage<Workspace>(std::make_shared<X11Workspace>());
    app.states().manage<DragSession>(std::make_shared<GtkDragSession>());
    app.states().manage<Tray>(std::make_shared<LinuxTray>());
}

void register_global_shortcuts(AppHandle& app, std::string description) {
    if (in_wayland_session()) {
        // Wayland gives X clients no system-wide key grab: the desktop binds it, where it can.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bool offered = bus && portal_offers_global_shortcuts(bus);
        if (offered)
            app.states().manage<DesktopShortcuts>(std::make_shared<PortalShortcuts>(bus, std::move(description)));
        // Only the reference from g_bus_get_sync is dropped here; PortalShortcuts took its own in
        // its constructor.
        if (bus) g_object_unref(bus);
        // Without a bus or portal support, control falls through to the X11 grab, even under
        // Wayland.
        if (offered) return;
    }
    app.states().manage<GlobalShortcuts>(std::make_shared<X11Shortcuts>());
}

}  // namespace pastorium::platform::linux_shell
