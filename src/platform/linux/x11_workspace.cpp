#include "platform/linux/x11_workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>
#include <mutex>

#include "platform/linux/main_loop.h"

namespace pastorium::platform::linux_shell {
namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) c = g_ascii_tolower(c);
    return text;
}

std::optional<std::string> name_of(GAppInfo* info) {
    const char* name = info ? g_app_info_get_name(info) : nullptr;
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

// One property of a window as 32-bit items (X hands them over as longs).
std::vector<unsigned long> cardinal_property(Display* display, Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &actual_format, &count,
                           &after, &data) == Success &&
        data && actual_format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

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

std::optional<std::string> application_name_for_class(const std::string& wm_class) {
    if (wm_class.empty()) return std::nullopt;
    for (const std::string& id : {wm_class + ".desktop", ascii_lower(wm_class) + ".desktop"}) {
        GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
        if (!info) continue;
        auto name = name_of(G_APP_INFO(info));
        g_object_unref(info);
        if (name) return name;
    }
    std::optional<std::string> found;
    GList* all = g_app_info_get_all();
    std::string wanted = ascii_lower(wm_class);
    for (GList* at = all; at && !found; at = at->next) {
        if (!G_IS_DESKTOP_APP_INFO(at->data)) continue;
        const char* startup = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(at->data));
        if (startup && ascii_lower(startup) == wanted) found = name_of(G_APP_INFO(at->data));
    }
    g_list_free_full(all, g_object_unref);
    if (found) return found;
    return wm_class;
}

bool process_has_ended(std::int32_t pid) {
    if (pid <= 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    // The state follows the command name, which is in parentheses and may hold anything.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    char state = line[close + 2];
    return state == 'Z' || state == 'X';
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

    std::mutex front_mutex;
    FrontApplication front;

    // Main thread only.
    std::vector<std::function<void()>> observers;
    std::map<std::string, std::optional<std::string>> names_by_class;
    Window last_active = None;
};

namespace {

using Shared = X11Workspace::Shared;

Window active_window(Shared& shared) {
    auto values = cardinal_property(shared.display, shared.root, shared.net_active_window, XA_WINDOW);
    return values.empty() ? None : static_cast<Window>(values[0]);
}

// Reads the front application from X; main thread only.
void read_front(Shared& shared) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    FrontApplication front;
    Window window = active_window(shared);
    if (window != None) {
        auto pids = cardinal_property(shared.display, window, shared.net_wm_pid, XA_CARDINAL);
        if (!pids.empty() && pids[0] > 0) front.pid = static_cast<std::int32_t>(pids[0]);
        if (auto klass = wm_class_of(shared.display, window)) {
            auto cached = shared.names_by_class.find(*klass);
            if (cached == shared.names_by_class.end())
                cached = shared.names_by_class.emplace(*klass, application_name_for_class(*klass)).first;
            front.name = cached->second;
        }
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    shared.last_active = window;
    std::lock_guard lock(shared.front_mutex);
    shared.front = std::move(front);
}

GdkFilterReturn on_root_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    auto* event = static_cast<XEvent*>(raw);
    if (event->type != PropertyNotify || event->xproperty.atom != shared->net_active_window)
        return GDK_FILTER_CONTINUE;
    Window before = shared->last_active;
    read_front(*shared);
    if (shared->last_active != before && shared->last_active != None) {
        auto observers = shared->observers;
        for (auto& observer : observers) observer();
    }
    return GDK_FILTER_CONTINUE;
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
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, on_root_event, shared_.get());
    read_front(*shared_);
}

X11Workspace::~X11Workspace() {
    // Never waits: the loop may have ended already.
    auto shared = shared_;
    post_to_main_loop([shared] { gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, shared.get()); });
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
    run_on_main_loop([&] {
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        // The stacking list runs bottom to top: the process's most recent window is its last.
        auto windows = cardinal_property(shared->display, shared->root, shared->net_client_list_stacking, XA_WINDOW);
        Window target = None;
        for (auto it = windows.rbegin(); it != windows.rend() && target == None; ++it) {
            auto pids = cardinal_property(shared->display, static_cast<Window>(*it), shared->net_wm_pid, XA_CARDINAL);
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
            message.xclient.data.l[2] = 0;
            XSendEvent(shared->display, shared->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &message);
            XFlush(shared->display);
            sent = true;
        }
        sent = gdk_x11_display_error_trap_pop(gdk_display) == 0 && sent;
    });
    return sent;
}

void X11Workspace::add_activation_observer(std::function<void()> observer) {
    auto shared = shared_;
    run_on_main_loop([&] { shared->observers.push_back(std::move(observer)); });
}

}  // namespace pastorium::platform::linux_shell
