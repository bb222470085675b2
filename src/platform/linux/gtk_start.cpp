#include "platform/linux/gtk_start.h"

#include <cstdlib>
#include <string>

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include "common/product.h"
#include "platform/linux/startup_id.h"

namespace pastorium::platform::linux_shell {
namespace {

constexpr const char* kStartAction = "start";

// GApplication's object path: the identifier with "/" for "." and "_" for "-".
std::string object_path_of(const std::string& application_id) {
    std::string path = "/";
    for (char c : application_id) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

// The session's name holder: a plain GApplication, so that claiming the name needs
// no GTK. Like GtkApplication it hands the launcher's startup notification on to
// the window that comes up and ends it after each activation.
struct PastoriumSession {
    GApplication parent;
};
struct PastoriumSessionClass {
    GApplicationClass parent_class;
};
G_DEFINE_TYPE(PastoriumSession, pastorium_session, G_TYPE_APPLICATION)

void pastorium_session_init(PastoriumSession*) {}

void session_before_emit(GApplication* application, GVariant* platform_data) {
    G_APPLICATION_CLASS(pastorium_session_parent_class)->before_emit(application, platform_data);
    const char* startup_id = nullptr;
    g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id);
    // Any program on the bus may send this; one GDK cannot pass to X is dropped.
    if (startup_id && !usable_startup_id(startup_id)) startup_id = nullptr;
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, startup_id);
}

void session_after_emit(GApplication* application, GVariant* platform_data) {
    if (gdk_display_get_default()) gdk_notify_startup_complete();
    G_APPLICATION_CLASS(pastorium_session_parent_class)->after_emit(application, platform_data);
}

void pastorium_session_class_init(PastoriumSessionClass* klass) {
    G_APPLICATION_CLASS(klass)->before_emit = session_before_emit;
    G_APPLICATION_CLASS(klass)->after_emit = session_after_emit;
}

GVariant* platform_data() {
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
    // The launcher's startup notification goes on to the window that comes up.
    if (const char* startup_id = std::getenv("DESKTOP_STARTUP_ID"); startup_id && *startup_id)
        g_variant_builder_add(&data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    return g_variant_builder_end(&data);
}

// The standard ActivateAction call with this start's arguments, made
// synchronously: its answer comes after the running program has handled them.
// `hung` tells a holder that never answered from one that went away meanwhile.
Result<void> hand_over(GApplication* application, const std::string& application_id,
                       const std::vector<std::string>& arguments, bool* hung) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus) return make_error("no session bus connection");
    std::vector<const char*> texts;
    for (const auto& argument : arguments) texts.push_back(argument.c_str());
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameter, "v", g_variant_new_strv(texts.data(), static_cast<gssize>(texts.size())));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, application_id.c_str(), object_path_of(application_id).c_str(), "org.freedesktop.Application",
        "ActivateAction", g_variant_new("(sav@a{sv})", kStartAction, &parameter, platform_data()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10'000, nullptr, &error);
    if (!reply) {
        std::string reason = error->message;
        *hung = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
        return make_error(reason);
    }
    g_variant_unref(reply);
    return success();
}

void listen_for_later_starts(GApplication* application, SecondStartHandler* handler) {
    GSimpleAction* start = g_simple_action_new(kStartAction, G_VARIANT_TYPE_STRING_ARRAY);
    g_signal_connect(start, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                         std::vector<std::string> arguments;
                         gsize count = 0;
                         const char** texts = g_variant_get_strv(parameter, &count);
                         for (gsize i = 0; i < count; ++i) arguments.emplace_back(texts[i]);
                         g_free(texts);
                         (*static_cast<SecondStartHandler*>(data))(std::move(arguments));
                     }),
                     handler);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(start));
    g_object_unref(start);
    // Activate without arguments, as other launchers send it.
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         (*static_cast<SecondStartHandler*>(data))({});
                     }),
                     handler);
}

}  // namespace

Result<void> find_display() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return make_error("no X display: DISPLAY is not set (" + std::string(product::kName) +
                          " needs an X11 session or XWayland)");
    return success();
}

Result<void> start_gtk(int* argc, char*** argv) {
    const char* display = std::getenv("DISPLAY");
    gdk_set_allowed_backends("x11");
    // Matches the desktop entry's StartupWMClass whatever name the program was started by.
    gdk_set_program_class(PASTORIUM_WM_CLASS);
    if (!gtk_init_check(argc, argv)) return make_error("cannot open X display \"" + std::string(display ? display : "") + "\"");
    return success();
}

Result<SessionClaim> claim_session(const std::string& application_id, const std::vector<std::string>& arguments,
                                   SecondStartHandler on_second_start) {
    // Kept for the run: the handler of the session's name.
    auto* handler = new SecondStartHandler(std::move(on_second_start));
    std::string reason;
    bool unregistered = false;
    // A holder that is just ending gives its name up a moment later.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) g_usleep(300'000);
        auto* application = G_APPLICATION(g_object_new(pastorium_session_get_type(), "application-id",
                                                       application_id.c_str(), "flags", G_APPLICATION_DEFAULT_FLAGS,
                                                       nullptr));
        // Exported with the name when this process wins it.
        listen_for_later_starts(application, handler);
        GError* error = nullptr;
        if (!g_application_register(application, nullptr, &error)) {
            // The holder of the name did not describe itself as an application does.
            unregistered = true;
            g_error_free(error);
            g_object_unref(application);
            continue;
        }
        unregistered = false;
        if (!g_application_get_is_remote(application)) {
            GDBusConnection* bus = g_application_get_dbus_connection(application);
            return SessionClaim{false, bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr};
        }
        // Not released: GLib warns about a registered application that goes away before the process does.
        bool hung = false;
        auto handed = hand_over(application, application_id, arguments, &hung);
        if (handed) return SessionClaim{true};
        reason = handed.error();
        if (hung) break;
    }
    // The name is not to be had; the data folder's lock still keeps one program per folder.
    // Registration only fails on a bus it reached, so this connects to nothing new.
    if (unregistered) return SessionClaim{false, g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
    return make_error("another " + std::string(product::kName) + " holds this session's name but does not answer: " +
                      reason);
}

void flush_session_bus(GDBusConnection* bus, std::chrono::milliseconds limit) {
    if (!bus || g_dbus_connection_is_closed(bus)) return;
    // A context of its own: nothing else of the ended loop runs meanwhile. A flush that
    // outlasts the limit is left to the process's end, its answer never taken.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto* flushed = new bool(false);
    g_dbus_connection_flush(
        bus, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
            *static_cast<bool*>(data) = true;
        },
        flushed);
    gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(timer, context);
    while (!*flushed && g_get_monotonic_time() < deadline) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);
    if (*flushed) {
        delete flushed;
        g_main_context_unref(context);
    }
}

}  // namespace pastorium::platform::linux_shell
