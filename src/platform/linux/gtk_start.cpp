#include "platform/linux/gtk_start.h"

#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

namespace pastorium::platform::linux_shell {
namespace {

// GApplication's object path: the identifier with "/" for "." and "_" for "-".
std::string object_path_of(const std::string& application_id) {
    std::string path = "/";
    for (char c : application_id) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

// The standard Activate call, made synchronously: its answer comes after the
// running program's activate handler has run.
// `hung` tells a holder that never answered from one that went away meanwhile.
Result<void> activate_running(GApplication* application, const std::string& application_id, bool* hung) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus) return make_error("no session bus connection");
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
    // The launcher's startup notification goes on to the window that comes up.
    if (const char* startup_id = std::getenv("DESKTOP_STARTUP_ID"); startup_id && *startup_id)
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, application_id.c_str(), object_path_of(application_id).c_str(), "org.freedesktop.Application", "Activate",
        g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10'000, nullptr, &error);
    if (!reply) {
        std::string reason = error->message;
        *hung = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
        return make_error(reason);
    }
    g_variant_unref(reply);
    return success();
}

}  // namespace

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

Result<SessionClaim> claim_session(const std::string& application_id, std::function<void()> on_activate) {
    std::string reason;
    bool unregistered = false;
    // A holder that is just ending gives its name up a moment later.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) g_usleep(300'000);
        GtkApplication* application = gtk_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
            // The holder of the name did not describe itself as an application does.
            unregistered = true;
            g_error_free(error);
            g_object_unref(application);
            continue;
        }
        unregistered = false;
        if (!g_application_get_is_remote(G_APPLICATION(application))) {
            // Kept for the run: it holds the session's name.
            auto* handler = new std::function<void()>(std::move(on_activate));
            g_signal_connect_data(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                                      (*static_cast<std::function<void()>*>(data))();
                                  }),
                                  handler, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                                  GConnectFlags(0));
            return SessionClaim{};
        }
        // Not released: GLib warns about a registered application that goes away before the process does.
        bool hung = false;
        auto activated = activate_running(G_APPLICATION(application), application_id, &hung);
        if (activated) return SessionClaim{true};
        reason = activated.error();
        if (hung) break;
    }
    // The name is not to be had; the data folder's lock still keeps one program per folder.
    if (unregistered) return SessionClaim{};
    return make_error("another Pastorium holds this session's name but does not answer: " + reason);
}

}  // namespace pastorium::platform::linux_shell
