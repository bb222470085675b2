/*
 * Tracks which application is in front on X11 and raises a process's window on request. All state
 * lives in a Shared object. A root-window filter notices _NET_ACTIVE_WINDOW changes and schedules
 * a throttled read. read_front turns the active window's pid and WM class into an application name
 * through the desktop entries, and observers are told when the active window changes. Only front
 * is guarded by a mutex for the getters; everything else in Shared is used on the main loop.
 */
#include "platform/linux/x11_workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <fstream>
#include <mutex>

#include "common/unicode.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/x11_property.h"

namespace pastorium::platform::linux_shell {
namespace {

using unicode::ascii_lower;

// A storm of front-window changes is read at most this often; the last change is always read.
constexpr gint64 kFrontReadIntervalUs = 20000;

// A missing or empty name counts as none, so such entries are skipped.
std::optional<std::string> name_of(GAppInfo* info) {
    const char* name = info ? g_app_info_get_name(info) : nullptr;
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

// Returns the class string of WM_CLASS; both strings are freed whatever the result.
std::optional<std::string> wm_class_of(Display* display, Window window) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint)) return std::nullopt;
    std::optional<std::string> klass;
    if (hint.res_class && *hint.res_class) klass = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return klass;
}

}  // namespace

DesktopEntryNames read_desktop_entry_names() {
    DesktopEntryNames names;
    GList* all = g_app_info_get_all();
    for (GList* at = all; at; at = at->next) {
        auto name = name_of(G_APP_INFO(at->data));
        if (!name) continue;
        // emplace keeps the first entry when two apps share an id or startup class.
        if (const char* id = g_app_info_get_id(G_APP_INFO(at->data))) names.by_id.emplace(id, *name);
        if (!G_IS_DESKTOP_APP_INFO(at->data)) continue;
        const char* startup = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(at->data));
        // Startup classes are stored lowercased so lookups ignore ASCII case.
        if (startup) names.by_startup_class.emplace(ascii_lower(startup), *name);
    }
    g_list_free_full(all, g_object_unref);
    return names;
}

// Tries the class as a desktop id, then its lowercase form, then the startup-class map, and falls
// back to the class itself: class Foo looks up Foo.desktop, foo.desktop, then foo, else returns
// Foo.
std::optional<std::string> application_name_for_class(const DesktopEntryNames& entries, const std::string& wm_class) {
    if (wm_class.empty()) return std::nullopt;
    std::string lower = ascii_lower(wm_class);
    for (const std::string& id : {wm_class + ".desktop", lower + ".desktop"})
        if (auto found = entries.by_id.find(id); found != entries.by_id.end()) return found->second;
    if (auto found = entries.by_startup_class.find(lower); found != entries.by_startup_class.end())
        return found->second;
    return wm_class;
}

bool process_has_ended(std::int32_t pid) {
    if (pid <= 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A pid of 0 or below, or a stat file that cannot be read, counts as ended.
    if (!stat || !std::getline(stat, line)) return true;
    // The state follows the command name, which is in parentheses and may hold anything.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    // Skipping the last parenthesis and one space lands on the state: in 12 (a) b) Z 1 the last
    // parenthesis is followed by Z, a zombie; Z and X both mean the process has exited.
    char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

bool on_current_desktop(std::optional<unsigned long> current_desktop, std::optional<unsigned long> window_desktop) {
    // An unknown desktop on either side, or a window on all desktops, counts as current.
    if (!current_desktop || !window_desktop || *window_desktop == kAllDesktops) return true;
    return *window_desktop == *current_desktop;
}

bool window_on_current_desktop(GdkWindow* window) {
    if (!window) return true;
    GdkDisplay* gdk_display = gdk_window_get_display(window);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    auto desktop_of = [&](::Window of, const char* name) -> std::optional<unsigned long> {
        auto items = window_property_items(display, of, gdk_x11_get_xatom_by_name_for_display(gdk_display, name),
                                           XA_CARDINAL);
        if (items.empty()) return std::nullopt;
        // Xlib hands 32-bit items over in longs; only the low 32 bits are the number.
        return items[0] & 0xFFFFFFFFul;
    };
    // X errors from both reads are trapped and discarded.
    gdk_x11_display_error_trap_push(gdk_display);
    auto current = desktop_of(DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    auto own = desktop_of(GDK_WINDOW_XID(window), "_NET_WM_DESKTOP");
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return on_current_desktop(current, own);
}

struct FrontApplication {
    std::optional<std::int32_t> pid;
    std::optional<std::string> name;
};

struct X11Workspace::Shared {
    Display* display = nullptr;
    Window root = None;
    Atom net_active_window = None;
    Atom net_wm_pid = None;
    Atom net_client_list_stacking = None;

    // Guards front, which the getters read under this lock.
    std::mutex front_mutex;
    FrontApplication front;

    // Main thread only.
    std::vector<std::function<void()>> observers;
    Window last_active = None;
    DesktopEntryNames entry_names;
    // Starts stale so the first lookup loads the entries; the app-info monitor sets it again.
    bool entry_names_stale = true;
    GAppInfoMonitor* entries_monitor = nullptr;
    guint pending_read = 0;  // the source of the read to come, 0 for none
    // Monotonic time of the last read, used to space reads kFrontReadIntervalUs apart.
    gint64 last_read_us = 0;
};

namespace {

using Shared = X11Workspace::Shared;

Window active_window(Shared& shared) {
    auto values = window_property_items(shared.display, shared.root, shared.net_active_window, XA_WINDOW);
    return values.empty() ? None : static_cast<Window>(values[0]);
}

// Only marks the names stale; they are reloaded on the next lookup.
void on_entries_changed(GAppInfoMonitor*, gpointer data) { static_cast<Shared*>(data)->entry_names_stale = true; }

const DesktopEntryNames& entry_names(Shared& shared) {
    if (shared.entry_names_stale) {
        shared.entry_names = read_desktop_entry_names();
        shared.entry_names_stale = false;
    }
    return shared.entry_names;
}

// Reads the front application from X; main thread only.
void read_front(Shared& shared) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    // X errors from the reads below are trapped and discarded.
    gdk_x11_display_error_trap_push(gdk_display);
    FrontApplication front;
    Window window = active_window(shared);
    if (window != None) {
        auto pids = window_property_items(shared.display, window, shared.net_wm_pid, XA_CARDINAL);
        // A pid of 0 is treated as absent.
        if (!pids.empty() && pids[0] > 0) front.pid = static_cast<std::int32_t>(pids[0]);
        if (auto klass = wm_class_of(shared.display, window))
            front.name = application_name_for_class(entry_names(shared), *klass);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    // last_active is updated even to None, so any later real window counts as a change.
    shared.last_active = window;
    // Only the finished result is published under the lock, so readers see either the old or the
    // new front whole.
    std::lock_guard lock(shared.front_mutex);
    shared.front = std::move(front);
}

void read_front_and_tell(Shared& shared) {
    Window before = shared.last_active;
    read_front(shared);
    shared.last_read_us = g_get_monotonic_time();
    // Observers run only when the active window changed to a real window. They are called on a
    // copy of the list, so an observer may add another.
    if (shared.last_active != before && shared.last_active != None) {
        auto observers = shared.observers;
        for (auto& observer : observers) observer();
    }
}

gboolean on_read_due(gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    // Cleared before the read so a change arriving after it schedules a fresh read.
    shared->pending_read = 0;
    read_front_and_tell(*shared);
    return G_SOURCE_REMOVE;
}

GdkFilterReturn on_root_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    auto* event = static_cast<XEvent*>(raw);
    if (event->type != PropertyNotify || event->xproperty.atom != shared->net_active_window)
        return GDK_FILTER_CONTINUE;
    // Changes that come while a read is due are covered by it: it reads the window in front then.
    if (shared->pending_read == 0) {
        // With the last read at 1000000 us and now at 1005000 us, 15000 us remain, giving a 16 ms
        // timeout; the +1 rounds up so the wait is never short, and zero or less reads on idle.
        gint64 wait_us = shared->last_read_us + kFrontReadIntervalUs - g_get_monotonic_time();
        shared->pending_read =
            wait_us <= 0 ? g_idle_add_full(G_PRIORITY_DEFAULT, on_read_due, shared, nullptr)
                         : g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait_us / 1000 + 1), on_read_due,
                                              shared, nullptr);
    }
    // Nothing else on the root window needs the change; removing it lets GDK
    // drain a storm of them in one pass instead of one event per loop turn.
    return GDK_FILTER_REMOVE;
}

}  // namespace

X11Workspace::X11Workspace() : shared_(std::make_shared<Shared>()) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    shared_->display = GDK_DISPLAY_XDISPLAY(gdk_display);
    shared_->root = DefaultRootWindow(shared_->display);
    shared_->net_active_window = XInternAtom(shared_->display, "_NET_ACTIVE_WINDOW", False);
    shared_->net_wm_pid = XInternAtom(shared_->display, "_NET_WM_PID", False);
    shared_->net_client_list_stacking = XInternAtom(shared_->display, "_NET_CLIENT_LIST_STACKING", False);
    GdkWindow* root = gdk_get_default_root_window();
    // Without the property-change mask the root sends no PropertyNotify, and the filter would
    // never see the active window change.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, on_root_event, shared_.get());
    shared_->entries_monitor = g_app_info_monitor_get();
    g_signal_connect(shared_->entries_monitor, "changed", G_CALLBACK(on_entries_changed), shared_.get());
    // The first read fills front without notifying anyone; last_read_us stays 0, so the first
    // change is read on idle.
    read_front(*shared_);
}

X11Workspace::~X11Workspace() {
    // Never waits: the loop may have ended already.
    auto shared = shared_;
    post_to_main_loop([shared] {
        gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, shared.get());
        g_signal_handlers_disconnect_by_data(shared->entries_monitor, shared.get());
        g_object_unref(shared->entries_monitor);
        // A scheduled read is removed so on_read_due does not fire after the cleanup.
        if (shared->pending_read != 0) g_source_remove(shared->pending_read);
        shared->pending_read = 0;
    });
}

std::optional<std::string> X11Workspace::frontmost_app_name() {
    std::lock_guard lock(shared_->front_mutex);
    return shared_->front.name;
}

std::optional<std::int32_t> X11Workspace::frontmost_pid() {
    std::lock_guard lock(shared_->front_mutex);
    return shared_->front.pid;
}

bool X11Workspace::has_ended(std::int32_t pid) { return process_has_ended(pid); }

bool X11Workspace::activate(std::int32_t pid) {
    bool sent = false;
    auto shared = shared_;
    // The X calls run on the main loop, like every other use of Shared's X state.
    run_on_main_loop([&] {
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        // The stacking list runs bottom to top: the process's most recent window is its last.
        auto windows =
            window_property_items(shared->display, shared->root, shared->net_client_list_stacking, XA_WINDOW);
        Window target = None;
        // Scans from the top of the stack and stops at the first window whose _NET_WM_PID equals
        // pid.
        for (auto it = windows.rbegin(); it != windows.rend() && target == None; ++it) {
            auto pids =
                window_property_items(shared->display, static_cast<Window>(*it), shared->net_wm_pid, XA_CARDINAL);
            if (!pids.empty() && static_cast<std::int32_t>(pids[0]) == pid) target = static_cast<Window>(*it);
        }
        if (target != None) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = target;
            message.xclient.message_type = shared->net_active_window;
            message.xclient.format = 32;
            // Source 2: a request on the user's behalf, with the time of the user's last action.
            message.xclient.data.l[0] = 2;
            message.xclient.data.l[1] =
                static_cast<long>(gdk_x11_get_server_time(gdk_get_default_root_window()));
            // The third item, the requestor's currently active window, is 0 for none.
            message.xclient.data.l[2] = 0;
            // The request goes to the root with both substructure masks, where the window manager
            // takes _NET_ACTIVE_WINDOW requests.
            XSendEvent(shared->display, shared->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &message);
            XFlush(shared->display);
            sent = true;
        }
        // Counts as sent only if no X error was trapped during the lookup and the send.
        sent = gdk_x11_display_error_trap_pop(gdk_display) == 0 && sent;
    });
    return sent;
}

void X11Workspace::add_activation_observer(std::function<void()> observer) {
    auto shared = shared_;
    // Observers are appended on the main loop, where they are also copied and called.
    run_on_main_loop([&] { shared->observers.push_back(std::move(observer)); });
}

}  // namespace pastorium::platform::linux_shell
