/*
 * Shows the status-bar icon in two forms built from the same menu items: a GtkStatusIcon with a
 * GtkMenu for X11 trays, and a StatusNotifierItem exported on the session bus with its menu served
 * by libdbusmenu. create_menu_item makes each Item in both forms, create_menu groups them, and
 * create_icon builds the X11 icon and then tries to export the bus item. While a
 * StatusNotifierWatcher owns its name, the item registers with it and the X11 icon is hidden. When
 * the watcher goes, the X11 icon is shown again. Clicks and menu choices from either form end in
 * the spec's on_click and on_menu callbacks.
 */
#include "platform/linux/linux_tray.h"
#define GDK_DISABLE_DEPRECATION_WARNINGS

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace pastorium::platform::linux_shell {
namespace {

// Serves as both the bus name and the interface name of the registration call in
// register_with_watcher.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The path where the item object is registered and from which NewIcon is emitted.
constexpr const char* kItemPath = "/StatusNotifierItem";
// The path of the dbusmenu server; item_property returns the same path as the Menu property, so
// the two must agree.
constexpr const char* kMenuPath = "/MenuBar";

// export_item registers the first interface of this node. Reads of the properties are answered by
// item_property and method calls by item_method. The vtable has no setter, which matches the
// read-only access here.
constexpr const char* kItemInterfaceXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Returns null unless the buffer holds exactly width*height*4 bytes; a 16×16 picture, for example,
// needs 1024. g_bytes_new copies the pixels and the pixbuf keeps its own reference to them, so
// ours is dropped at once. The caller unrefs the pixbuf it gets back.
GdkPixbuf* pixbuf_of(const RgbaPicture& picture) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(picture.width),
                                  static_cast<int>(picture.height), static_cast<int>(picture.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// Builds the a(iiay) list that IconPixmap wants: one entry of width, height and ARGB bytes, or an
// empty list for a zero-sized picture. The empty list is what the attention and overlay pixmaps
// return.
GVariant* pixmap_variant(const RgbaPicture& picture) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (picture.width > 0 && picture.height > 0) {
        auto argb = argb32_network_order(picture);
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(picture.width),
                              static_cast<gint32>(picture.height), bytes);
    }
    return g_variant_builder_end(&builder);
}

// One menu entry, kept at once as a dbusmenu item and a GTK menu item that share a label and an
// enabled state. Only the dbusmenu label has its underscores doubled, because
// gtk_menu_item_new_with_label does not read mnemonics.
class Item : public TrayMenuItem {
public:
    Item(std::string id, const std::string& text, bool enabled) : id_(std::move(id)) {
        dbus_item_ = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(dbus_item_, DBUSMENU_MENUITEM_PROP_LABEL, escape_mnemonics(text).c_str());
        dbusmenu_menuitem_property_set_bool(dbus_item_, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
        gtk_item_ = gtk_menu_item_new_with_label(text.c_str());
        // Sinks the floating reference so the Item owns one, which the destructor's unref
        // balances.
        g_object_ref_sink(gtk_item_);
        gtk_widget_set_sensitive(gtk_item_, enabled);
        gtk_widget_show(gtk_item_);
    }
    ~Item() override {
        g_object_unref(dbus_item_);
        g_object_unref(gtk_item_);
    }
    std::string id() const override { return id_; }
    // Copied into a std::string because both C APIs need a NUL-terminated label.
    Result<void> set_text(std::string_view text) override {
        std::string copy(text);
        dbusmenu_menuitem_property_set(dbus_item_, DBUSMENU_MENUITEM_PROP_LABEL, escape_mnemonics(copy).c_str());
        gtk_menu_item_set_label(GTK_MENU_ITEM(gtk_item_), copy.c_str());
        return success();
    }
    DbusmenuMenuitem* dbus_item() const { return dbus_item_; }
    GtkWidget* gtk_item() const { return gtk_item_; }

private:
    std::string id_;
    DbusmenuMenuitem* dbus_item_ = nullptr;
    GtkWidget* gtk_item_ = nullptr;
};

// Keeps the concrete Items so the icon can reach both native forms of each. The shared pointers
// keep the items alive as long as the menu.
class Menu : public TrayMenu {
public:
    explicit Menu(std::vector<std::shared_ptr<Item>> items) : items(std::move(items)) {}
    std::vector<std::shared_ptr<Item>> items;
};

}  // namespace

// Moves each RGBA group to A,R,G,B; for example, bytes 10 20 30 255 become 255 10 20 30. Writing
// them bytewise gives big-endian ARGB32 on any host. The output has the input's size, and trailing
// bytes short of a full group stay zero.
std::vector<std::uint8_t> argb32_network_order(const RgbaPicture& picture) {
    std::vector<std::uint8_t> argb(picture.rgba.size());
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
        argb[at] = picture.rgba[at + 3];
        argb[at + 1] = picture.rgba[at];
        argb[at + 2] = picture.rgba[at + 1];
        argb[at + 3] = picture.rgba[at + 2];
    }
    return argb;
}

// Doubles each underscore; for example, "Save_as" becomes "Save__as".
std::string escape_mnemonics(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '_') out.push_back('_');
        out.push_back(c);
    }
    return out;
}

// The single icon's state for both forms. The bus-side fields stay zero or null when export fails.
// build_x11_icon sets the X11 fields before the bus side is tried.
struct LinuxTray::Icon : public TrayIcon {
    TrayIconSpec spec;
    std::shared_ptr<Menu> menu;

    // The StatusNotifierItem side.
    GDBusConnection* bus = nullptr;
    // Nonzero only once the item object is registered; set_picture tests it before signalling.
    guint object_id = 0;
    guint name_id = 0;
    guint watcher_watch = 0;
    std::string bus_name;
    DbusmenuServer* menu_server = nullptr;
    DbusmenuMenuitem* menu_root = nullptr;

    // The X11 tray side.
    GtkStatusIcon* status_icon = nullptr;
    GtkWidget* gtk_menu = nullptr;

    // Each resource is released only if it was set up. The name watch and the ownership go before
    // the object is unregistered and the bus reference is dropped.
    ~Icon() override {
        if (watcher_watch) g_bus_unwatch_name(watcher_watch);
        if (name_id) g_bus_unown_name(name_id);
        if (bus && object_id) g_dbus_connection_unregister_object(bus, object_id);
        if (menu_server) g_object_unref(menu_server);
        if (menu_root) g_object_unref(menu_root);
        if (bus) g_object_unref(bus);
        if (status_icon) g_object_unref(status_icon);
        if (gtk_menu) gtk_widget_destroy(gtk_menu);
    }

    // The bus side only emits NewIcon; hosts then read IconPixmap again, and item_property builds
    // it from spec.picture, stored here first. A picture whose byte count does not match its size
    // fails only on the X11 side, after the spec and the signal are already updated.
    Result<void> set_picture(const RgbaPicture& picture) override {
        spec.picture = picture;
        if (bus && object_id)
            g_dbus_connection_emit_signal(bus, nullptr, kItemPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr,
                                          nullptr);
        if (status_icon) {
            GdkPixbuf* pixbuf = pixbuf_of(picture);
            if (!pixbuf) return make_error("the status-bar picture has no pixels");
            gtk_status_icon_set_from_pixbuf(status_icon, pixbuf);
            g_object_unref(pixbuf);
        }
        return success();
    }

    // Both forward to the spec's callbacks; with none set, the event is dropped.
    void click(TrayIconEvent event) {
        if (spec.on_click) spec.on_click(event);
    }
    void choose(const std::string& id) {
        if (spec.on_menu) spec.on_menu(id);
    }
    void popup_gtk_menu() {
        if (gtk_menu) gtk_menu_popup_at_pointer(GTK_MENU(gtk_menu), nullptr);
    }

    // An asynchronous call with no reply handler and a 5000 ms timeout, so a refusal goes
    // unnoticed. It sends the bus name that export_item chose.
    void register_with_watcher() {
        if (!bus) return;
        g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                               nullptr, nullptr);
    }
    void show_in_x11_tray(bool shown) {
        if (status_icon) gtk_status_icon_set_visible(status_icon, shown);
    }
};

namespace {

using Icon = LinuxTray::Icon;

// Answers each property read from the current spec. Title and ToolTip use spec.tooltip, and
// IconPixmap uses spec.picture as it is at read time. Names not listed, such as IconName, get an
// empty string. ToolTip is an empty icon name, no pixmaps, the tooltip as title and an empty body.
GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                        gpointer data) {
    auto* icon = static_cast<Icon*>(data);
    std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string("pastorium");
    if (property == "Title") return g_variant_new_string(icon->spec.tooltip.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return pixmap_variant(icon->spec.picture);
    if (property == "AttentionIconPixmap" || property == "OverlayIconPixmap") return pixmap_variant({});
    if (property == "ToolTip") {
        GVariantBuilder empty;
        g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
        return g_variant_new("(sa(iiay)ss)", "", &empty, icon->spec.tooltip.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    return g_variant_new_string("");
}

// Every call gets an empty reply before anything else, so the caller does not wait while callbacks
// run. Activate becomes a left release and SecondaryActivate a middle release. ContextMenu pops up
// the GTK menu, and Scroll is answered and ignored.
void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer data) {
    auto* icon = static_cast<Icon*>(data);
    std::string name = method;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The host opens the exported menu itself on a right click; these are the clicks it passes on.
    if (name == "Activate")
        icon->click({TrayIconEvent::Kind::release, MouseButton::left});
    else if (name == "SecondaryActivate")
        icon->click({TrayIconEvent::Kind::release, MouseButton::middle});
    else if (name == "ContextMenu")
        icon->popup_gtk_menu();
}

// No set_property handler, since every property is read-only; the padding is zeroed.
const GDBusInterfaceVTable kItemVTable = {item_method, item_property, nullptr, {}};

// GIO also calls this at the start of the watch if the watcher already has an owner, so an item
// made under a running host registers at once.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* icon = static_cast<Icon*>(data);
    icon->register_with_watcher();
    icon->show_in_x11_tray(false);
}

// Also called when the watch starts without a watcher, which keeps the X11 icon visible.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Icon*>(data)->show_in_x11_tray(true);
}

// A single right press opens the GTK menu and is not passed on. Other presses map button 1 to
// left, 3 to right and any other to middle, and GDK_2BUTTON_PRESS becomes double_click. A right
// double click therefore reaches on_click. TRUE stops further handling.
gboolean on_status_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* icon = static_cast<Icon*>(data);
    if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        icon->popup_gtk_menu();
        return TRUE;
    }
    MouseButton button = event->button == 1 ? MouseButton::left : event->button == 3 ? MouseButton::right
                                                                                      : MouseButton::middle;
    auto kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click : TrayIconEvent::Kind::press;
    icon->click({kind, button});
    return TRUE;
}

// Buttons map as for presses; the release after a right press that opened the menu is still passed
// on.
gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    MouseButton button = event->button == 1 ? MouseButton::left : event->button == 3 ? MouseButton::right
                                                                                      : MouseButton::middle;
    static_cast<Icon*>(data)->click({TrayIconEvent::Kind::release, button});
    return TRUE;
}

// Allocated per signal connection and deleted by free_activation when that connection goes. It
// carries a raw Icon pointer and the item id to report.
struct Activation {
    Icon* icon;
    std::string id;
};

void on_dbus_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    activation->icon->choose(activation->id);
}

void on_gtk_item_activated(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    activation->icon->choose(activation->id);
}

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

// Exports the item and its menu on the session bus; false when there is no bus.
bool export_item(Icon& icon) {
    GError* error = nullptr;
    icon.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!icon.bus) {
        g_clear_error(&error);
        return false;
    }
    // The Icon's address is the vtable's user data, so its destructor unregisters the object
    // before the Icon is gone.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemInterfaceXml, nullptr);
    icon.object_id =
        g_dbus_connection_register_object(icon.bus, kItemPath, node->interfaces[0], &kItemVTable, &icon, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!icon.object_id) {
        g_clear_error(&error);
        return false;
    }
    // Built from the process id; for example, pid 4321 gives org.kde.StatusNotifierItem-4321-1. A
    // tray holds one icon, so one name per process. Ownership is requested without callbacks, so a
    // failure to get the name is not seen here.
    icon.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    icon.name_id = g_bus_own_name_on_connection(icon.bus, icon.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                nullptr, nullptr, nullptr);

    // Children are appended in menu order; the server exports this tree at kMenuPath.
    icon.menu_root = dbusmenu_menuitem_new();
    for (const auto& item : icon.menu->items) {
        dbusmenu_menuitem_child_append(icon.menu_root, item->dbus_item());
        g_signal_connect_data(item->dbus_item(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                              G_CALLBACK(on_dbus_item_activated), new Activation{&icon, item->id()}, free_activation,
                              GConnectFlags(0));
    }
    icon.menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(icon.menu_server, icon.menu_root);
    return true;
}

// Builds the GTK menu and the status icon from the menu's items. When pixbuf_of rejects the
// picture, the status icon is made without an image. The raw Icon pointer is the signals' user
// data.
void build_x11_icon(Icon& icon) {
    icon.gtk_menu = gtk_menu_new();
    for (const auto& item : icon.menu->items) {
        gtk_menu_shell_append(GTK_MENU_SHELL(icon.gtk_menu), item->gtk_item());
        g_signal_connect_data(item->gtk_item(), "activate", G_CALLBACK(on_gtk_item_activated),
                              new Activation{&icon, item->id()}, free_activation, GConnectFlags(0));
    }
    GdkPixbuf* pixbuf = pixbuf_of(icon.spec.picture);
    icon.status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    if (pixbuf) g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(icon.status_icon, icon.spec.tooltip.c_str());
    gtk_status_icon_set_title(icon.status_icon, icon.spec.tooltip.c_str());
    g_signal_connect(icon.status_icon, "button-press-event", G_CALLBACK(on_status_icon_press), &icon);
    g_signal_connect(icon.status_icon, "button-release-event", G_CALLBACK(on_status_icon_release), &icon);
}

}  // namespace

LinuxTray::LinuxTray() = default;
LinuxTray::~LinuxTray() = default;

Result<std::shared_ptr<TrayMenuItem>> LinuxTray::create_menu_item(const std::string& id, const std::string& text,
                                                                  bool enabled) {
    return std::shared_ptr<TrayMenuItem>(std::make_shared<Item>(id, text, enabled));
}

// Each item must come from this tray's create_menu_item; the first foreign one fails the whole
// call. An empty list gives an empty menu.
Result<std::shared_ptr<TrayMenu>> LinuxTray::create_menu(std::vector<std::shared_ptr<TrayMenuItem>> items) {
    std::vector<std::shared_ptr<Item>> ours;
    for (auto& item : items) {
        auto linux_item = std::dynamic_pointer_cast<Item>(item);
        if (!linux_item) return make_error("a menu item of another status bar");
        ours.push_back(std::move(linux_item));
    }
    return std::shared_ptr<TrayMenu>(std::make_shared<Menu>(std::move(ours)));
}

// A tray holds one icon: once icon_ is set, later calls fail. spec.menu must come from
// create_menu. The X11 form is always built, and the bus form only when export_item succeeds.
Result<std::shared_ptr<TrayIcon>> LinuxTray::create_icon(TrayIconSpec spec) {
    if (icon_) return make_error("the status-bar icon exists already");
    auto menu = std::dynamic_pointer_cast<Menu>(spec.menu);
    if (!menu) return make_error("no menu for the status-bar icon");
    auto icon = std::make_shared<Icon>();
    icon->spec = std::move(spec);
    icon->menu = std::move(menu);

    build_x11_icon(*icon);

    // The watch gets the raw Icon pointer; the Icon's destructor removes it.
    if (export_item(*icon))
        // While a watcher is on the bus the item lives there and the X11 tray icon is hidden.
        icon->watcher_watch = g_bus_watch_name_on_connection(icon->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                             on_watcher_appeared, on_watcher_vanished, icon.get(),
                                                             nullptr);
    icon_ = icon;
    return std::shared_ptr<TrayIcon>(icon);
}

// Matches only the single icon's spec.id; any other id, or no icon yet, gives null.
std::shared_ptr<TrayIcon> LinuxTray::icon_by_id(std::string_view id) {
    if (!icon_ || icon_->spec.id != id) return nullptr;
    return icon_;
}

}  // namespace pastorium::platform::linux_shell
