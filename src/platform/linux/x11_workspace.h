#pragma once
// The running applications on an EWMH desktop: the front one is the
// _NET_ACTIVE_WINDOW window's process (_NET_WM_PID), named by its desktop
// entry where one matches its WM_CLASS, else by the WM_CLASS class. The front
// application is read from X on the main thread after the root window's
// _NET_ACTIVE_WINDOW changes and kept, so other threads never touch X. A storm
// of changes costs one read per short interval, of the latest window only, and
// names come from one index of the desktop entries, read again only when the
// installed entries change.
#include <gdk/gdk.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/workspace.h"

namespace pastorium::platform::linux_shell {

// The Names of the installed desktop entries, by desktop id ("foo.desktop")
// and by StartupWMClass in ASCII lower case; the first entry wins.
struct DesktopEntryNames {
    std::unordered_map<std::string, std::string> by_id;
    std::unordered_map<std::string, std::string> by_startup_class;
};
DesktopEntryNames read_desktop_entry_names();

// The name shown for a window's class: a desktop entry's Name where one
// matches (by file name or StartupWMClass, letter case ignored), else the class.
std::optional<std::string> application_name_for_class(const DesktopEntryNames& entries, const std::string& wm_class);

// True when /proc says the process is gone or a zombie.
bool process_has_ended(std::int32_t pid);

// The desktop number EWMH gives a window shown on every workspace.
inline constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// Whether a window on `window_desktop` is in sight on `current_desktop`. A
// desktop without workspaces, and a window the window manager has not placed,
// count as in sight.
bool on_current_desktop(std::optional<unsigned long> current_desktop, std::optional<unsigned long> window_desktop);

// The same, read from X: the root's _NET_CURRENT_DESKTOP and the window's
// _NET_WM_DESKTOP. On the main thread.
bool window_on_current_desktop(GdkWindow* window);

class X11Workspace : public Workspace {
public:
    // On the main thread, after GTK is up.
    X11Workspace();
    ~X11Workspace() override;

    std::optional<std::string> frontmost_app_name() override;
    std::optional<std::int32_t> frontmost_pid() override;
    bool has_ended(std::int32_t pid) override;
    bool activate(std::int32_t pid) override;
    void add_activation_observer(std::function<void()> observer) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace pastorium::platform::linux_shell
