#include "platform/linux/gtk_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

#include "common/pixbuf.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/window_background.h"
#include "platform/linux/window_placement.h"
#include "platform/linux/x11_property.h"
#include "platform/linux/x11_workspace.h"

namespace pastorium::platform::linux_shell {
namespace {

GdkPixbuf* pixbuf_from_png(std::span<const std::uint8_t> png) {
    auto decoded = pixbuf_from_bytes(png, "png");
    return decoded ? decoded->release() : nullptr;
}

// The letter a key gives on the first layout: Ctrl+Q stays Ctrl+Q on an Arabic or Greek layout.
guint latin_keyval(const GdkEventKey* event) {
    guint keyval = gdk_keyval_to_lower(event->keyval);
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return keyval;
    guint first_layout = 0;
    if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                            event->hardware_keycode, GdkModifierType(event->state), 0, &first_layout,
                                            nullptr, nullptr, nullptr))
        return gdk_keyval_to_lower(first_layout);
    return keyval;
}

// Hints of the window: its least size, and once it has a kept place, that the place is
// the user's. A window manager honours a user's place even partly off the screen, while a
// program's it may pull wholly onto it (openbox does).
void set_window_hints(GtkWidget* widget, WindowSize min_size, bool user_place) {
    GdkGeometry hints{};
    hints.min_width = min_size.width;
    hints.min_height = min_size.height;
    auto kinds = GdkWindowHints(GDK_HINT_MIN_SIZE | (user_place ? GDK_HINT_USER_POS : 0));
    gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, &hints, kinds);
}

constexpr const char* kOwnerKey = "pastorium-main-window";

}  // namespace

// A GtkWindow that tells its owner as it is shown and hidden, whoever asks: the desktop
// layer, or WebKit's automation showing the window itself.
GType GtkMainWindow::widget_type() {
    static GtkWidgetClass shown_and_hidden{};  // the window's own show and hide
    static const GType type = [] {
        GTypeQuery window{};
        g_type_query(GTK_TYPE_WINDOW, &window);
        auto class_init = +[](gpointer type_class, gpointer) {
            auto* widget_class = GTK_WIDGET_CLASS(type_class);
            shown_and_hidden.show = widget_class->show;
            shown_and_hidden.hide = widget_class->hide;
            widget_class->show = +[](GtkWidget* widget) {
                if (auto* owner = static_cast<GtkMainWindow*>(g_object_get_data(G_OBJECT(widget), kOwnerKey)))
                    owner->return_to_hidden_place();
                shown_and_hidden.show(widget);
            };
            widget_class->hide = +[](GtkWidget* widget) {
                if (auto* owner = static_cast<GtkMainWindow*>(g_object_get_data(G_OBJECT(widget), kOwnerKey)))
                    owner->remember_place();
                shown_and_hidden.hide(widget);
            };
        };
        return g_type_register_static_simple(GTK_TYPE_WINDOW, "PastoriumMainWindow", window.class_size, class_init,
                                             window.instance_size, nullptr, GTypeFlags(0));
    }();
    return type;
}

GtkMainWindow::GtkMainWindow(AppHandle& app, const WindowConfig& config,
                             const std::vector<std::span<const std::uint8_t>>& icon_pngs, WindowListener listener)
    : app_(app),
      widget_(GTK_WIDGET(g_object_new(widget_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr))),
      listener_(std::move(listener)),
      min_size_(config.min_size) {
    g_object_set_data(G_OBJECT(widget_), kOwnerKey, this);
    std::string title(config.title);
    gtk_window_set_title(GTK_WINDOW(widget_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(widget_), config.size.width, config.size.height);
    gtk_window_set_resizable(GTK_WINDOW(widget_), config.resizable ? TRUE : FALSE);
    set_window_hints(widget_, min_size_, false);
    GList* icons = nullptr;
    for (auto png : icon_pngs)
        if (GdkPixbuf* icon = pixbuf_from_png(png)) icons = g_list_append(icons, icon);
    gtk_window_set_icon_list(GTK_WINDOW(widget_), icons);
    g_list_free_full(icons, g_object_unref);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(widget_, "key-release-event", G_CALLBACK(on_key_release), this);
    paint_theme_colour_on_map(widget_);
}

// The widget may outlive this object; it no longer reports to it.
GtkMainWindow::~GtkMainWindow() { g_object_set_data(G_OBJECT(widget_), kOwnerKey, nullptr); }

template <class T>
T GtkMainWindow::on_main(const std::function<T()>& step) const {
    if (is_main_thread()) return step();
    T value{};
    app_.run_on_main_thread([&] { value = step(); });
    return value;
}

void GtkMainWindow::show_at_start() {
    gtk_widget_show(widget_);
    gtk_window_present(GTK_WINDOW(widget_));
    gdk_display_flush(gtk_widget_get_display(widget_));
}

// The widget's own show and hide keep the place (see widget_type).
void GtkMainWindow::show() {
    on_main<bool>([this] {
        gtk_widget_show(widget_);
        return true;
    });
}

void GtkMainWindow::hide() {
    on_main<bool>([this] {
        gtk_widget_hide(widget_);
        return true;
    });
}

// The frame's place: the window manager forgets a withdrawn window's and places it anew.
void GtkMainWindow::remember_place() {
    GdkWindow* window = gtk_widget_get_window(widget_);
    if (!window || !gtk_widget_get_visible(widget_)) return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    hidden_place_ = ScreenRect{frame.x, frame.y, frame.width, frame.height};
}

// The frame's top-left corner goes back at the kept place (north-west gravity), marked as the
// user's. The withdrawn X window itself is moved, for the window manager to read as it maps it:
// GTK drops a hidden window's gtk_window_move once the window manager has handed the withdrawn
// window back, a configure notice of a size other than the emptied allocation.
void GtkMainWindow::return_to_hidden_place() {
    GdkWindow* window = gtk_widget_get_window(widget_);
    if (!hidden_place_ || !window) return;
    GdkDisplay* display = gtk_widget_get_display(widget_);
    std::vector<ScreenRect> work_areas;
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        work_areas.push_back({area.x, area.y, area.width, area.height});
    }
    ScreenRect place = place_on_a_monitor(*hidden_place_, work_areas);
    set_window_hints(widget_, min_size_, true);
    gdk_window_move(window, place.x, place.y);
}

void GtkMainWindow::focus() {
    on_main<bool>([this] {
        GdkWindow* window = gtk_widget_get_window(widget_);
        // The window manager weighs focus requests by time; the server's "now" is always current.
        guint32 now = window ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(widget_), now);
        return true;
    });
}

void GtkMainWindow::unminimize() {
    on_main<bool>([this] {
        gtk_window_deiconify(GTK_WINDOW(widget_));
        return true;
    });
}

bool GtkMainWindow::is_visible() const {
    return on_main<bool>([this] { return gtk_widget_get_visible(widget_) != FALSE; });
}

bool GtkMainWindow::is_minimized() const {
    return on_main<bool>([this] {
        GdkWindow* window = gtk_widget_get_window(widget_);
        return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

// The window manager's active window, not GTK's own flag: inside a key grab's
// handler the grab has just sent the focused window a FocusOut.
bool GtkMainWindow::is_focused() const {
    return on_main<bool>([this] {
        GdkWindow* window = gtk_widget_get_window(widget_);
        if (!window || !gtk_widget_get_visible(widget_)) return false;
        Display* display = GDK_WINDOW_XDISPLAY(window);
        Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        auto windows = window_property_items(display, DefaultRootWindow(display), active, XA_WINDOW);
        return !windows.empty() && windows[0] == GDK_WINDOW_XID(window);
    });
}

bool GtkMainWindow::is_on_current_workspace() const {
    return on_main<bool>([this] { return window_on_current_desktop(gtk_widget_get_window(widget_)); });
}

// Only a window the window manager holds moves; a hidden one comes up on the workspace in use anyway.
void GtkMainWindow::move_to_current_workspace() {
    on_main<bool>([this] {
        if (GdkWindow* window = gtk_widget_get_window(widget_)) gdk_x11_window_move_to_current_desktop(window);
        return true;
    });
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<GtkMainWindow*>(data);
    WindowEvent event{WindowEvent::Kind::close_requested};
    if (window->listener_) window->listener_(*window, event);
    return event.refuse_close ? TRUE : FALSE;
}

// As the close button: the window listener decides what a close request does.
void GtkMainWindow::request_close() { on_delete(nullptr, nullptr, this); }

// Quit and Close Window of a desktop application without a menu bar. Caught on
// the window before GTK hands the key to the focused web view, so the page never sees them.
gboolean GtkMainWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* window = static_cast<GtkMainWindow*>(data);
    constexpr guint kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    if ((event->state & kModifiers) != GDK_CONTROL_MASK) return FALSE;
    switch (latin_keyval(event)) {
    case GDK_KEY_q:
        window->swallowed_release_ = event->hardware_keycode;
        window->app_.exit(0);
        return TRUE;
    case GDK_KEY_w:
        window->swallowed_release_ = event->hardware_keycode;
        // WebKit gives a key the page did not take (the Ctrl before this W) back to the window,
        // which drops it once hidden; WebKit would then pass over the next key the user types.
        if (window->after_page_keys_)
            window->after_page_keys_([window] { window->request_close(); });
        else
            window->request_close();
        return TRUE;
    default:
        return FALSE;
    }
}

// The release of a key taken above does not reach the page either.
gboolean GtkMainWindow::on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* window = static_cast<GtkMainWindow*>(data);
    if (!window->swallowed_release_ || *window->swallowed_release_ != event->hardware_keycode) return FALSE;
    window->swallowed_release_.reset();
    return TRUE;
}

}  // namespace pastorium::platform::linux_shell
