/*
 * Switches start at login on or off through the desktop's Background portal and remembers the last
 * granted state as a one-character file in the program's data folder.
 * pastorium_login_item_set_command hands the request to request_background, which opens a private
 * session-bus connection and main context, subscribes to the request's Response signal, calls
 * RequestBackground, then iterates that context until the answer comes or the time limit passes. A
 * granted answer is stored through keep_granted_state, and pastorium_login_item_status reads that
 * file back. Every failure fills in a reason, which is written to stderr.
 */
#include "login_item_bridge.h"

#include <gio/gio.h>

#include "common/atomic_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackgroundInterface = "org.freedesktop.portal.Background";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The portal may wait on the user's answer to a dialog.
constexpr guint kAnswerLimitSeconds = 120;
// Name of the file in data_folder() that holds "1" for on and "0" for off.
constexpr const char* kStateFileName = "login-item";

// Short local names for the header's answer codes, so the code reads the same as the enum.
constexpr int32_t kOff = PASTORIUM_LOGIN_ITEM_OFF, kOn = PASTORIUM_LOGIN_ITEM_ON,
                  kRefused = PASTORIUM_LOGIN_ITEM_REFUSED, kNotFound = PASTORIUM_LOGIN_ITEM_NOT_FOUND,
                  kOther = PASTORIUM_LOGIN_ITEM_UNKNOWN;

// Builds the whole line first so it goes out in a single fwrite, then flushes so it appears at
// once.
void write_diagnostic(const std::string& reason) {
    std::string line = "login item: " + reason + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The program's data folder, read afresh on every call.
std::string data_folder() {
    std::string base;
    // Only absolute paths count, so a relative XDG_DATA_HOME falls back to HOME: with it unset and
    // HOME=/home/u the result is /home/u/.local/share/ followed by the bundle identifier.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
        base = data_home;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        // An empty answer means there is no folder; both callers treat it as having no stored
        // state.
        return "";
    }
    // The bundle identifier macro is a string literal, joined to "/" at compile time.
    return base + "/" PASTORIUM_BUNDLE_IDENTIFIER;
}

// Called only for granted answers, so a refusal never overwrites what was stored before.
void keep_granted_state(int32_t state) {
    std::string folder = data_folder();
    if (folder.empty()) {
        write_diagnostic("cannot keep the granted state: neither XDG_DATA_HOME nor HOME is set");
        return;
    }
    std::string path = folder + "/" + kStateFileName;
    // Creates the folder and any missing parents; the 0777 mode is still narrowed by the process
    // umask.
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
        write_diagnostic("cannot keep the granted state in " + folder + ": " + g_strerror(errno));
        return;
    }
    // Only kOn is written as "1"; any other code is written as "0".
    auto kept = pastorium::write_file_atomically(path, state == kOn ? "1" : "0", std::nullopt);
    if (!kept) write_diagnostic("cannot keep the granted state in " + folder + ": " + kept.error());
}

// The reply state one request shares between on_response and the wait loop in request_background.
// results holds a reference that request_background releases.
struct Answer {
    bool arrived = false;
    guint32 response = 2;
    GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer user_data) {
    auto* answer = static_cast<Answer*>(user_data);
    // Ignores repeats and any parameters of the wrong shape, so only the first well-formed
    // Response is taken.
    if (answer->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    answer->arrived = true;
    // The @ form hands back a reference to the results dictionary that the caller must unref.
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &answer->results);
}

gboolean on_limit(gpointer user_data) {
    *static_cast<bool*>(user_data) = true;
    // Removing the source makes the limit fire at most once.
    return G_SOURCE_REMOVE;
}

// Errors that mean no portal is reachable map to kNotFound; every other error becomes kOther.
bool portal_is_missing(const GError* error) {
    if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_NOT_FOUND;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
        return true;
    default:
        return false;
    }
}

// The request's object path, which the portal builds from our name and token.
std::string request_path(GDBusConnection* connection, const std::string& token) {
    // A unique name such as ":1.42" becomes "1_42", giving
    // /org/freedesktop/portal/desktop/request/1_42/<token>.
    std::string sender = g_dbus_connection_get_unique_name(connection);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// One RequestBackground call and its Response, on a connection of its own and
// a main context of its own, so the caller's loop is neither needed nor run.
int32_t request_background(bool on, const char* const* command, std::string& reason) {
    GError* error = nullptr;
    // Without a session bus address or connection the portal cannot be reached, so both failures
    // answer kNotFound.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        reason = std::string("no session bus: ") + error->message;
        g_error_free(error);
        return kNotFound;
    }
    // A connection of its own, authenticated and registered with the bus, rather than the shared
    // one, so its signals dispatch only in the context created below.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection) {
        reason = std::string("no session bus: ") + error->message;
        g_error_free(error);
        return kNotFound;
    }

    GMainContext* context = g_main_context_new();
    // Pushed before subscribing, so the Response callback and the time limit both dispatch in this
    // context.
    g_main_context_push_thread_default(context);
    gchar* random = g_uuid_string_random();
    std::string token = std::string("pastorium_") + random;
    g_free(random);
    // The token ends up in an object path, whose elements allow no '-', so the UUID's dashes
    // become underscores.
    for (char& c : token)
        if (c == '-') c = '_';
    Answer answer;
    std::string path = request_path(connection, token);
    // Subscribed before the call: the bus handles our AddMatch before the request,
    // so an answer sent at once is not missed.
    guint subscription = g_dbus_connection_signal_subscribe(connection, nullptr, kRequestInterface, "Response",
                                                            path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            on_response, &answer, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string("Start Pastorium when you log in"));
    g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(on));
    // The command line is sent only when switching on and the list has at least one entry.
    if (on && command && command[0])
        g_variant_builder_add(&options, "{sv}", "commandline", g_variant_new_strv(command, -1));
    // Blocks with the bus's default timeout. The returned handle path is dropped, because the
    // subscription already uses the path built above.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, kBackgroundInterface, "RequestBackground",
                                    g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // Stays kOther for a timeout or an unexpected response code.
    int32_t code = kOther;
    if (!reply) {
        code = portal_is_missing(error) ? kNotFound : kOther;
        reason = code == kNotFound ? std::string("no Background portal on the session bus: ") + error->message
                                   : std::string("the Background portal failed: ") + error->message;
        g_error_free(error);
    } else {
        g_variant_unref(reply);
        bool timed_out = false;
        GSource* limit = g_timeout_source_new_seconds(kAnswerLimitSeconds);
        g_source_set_callback(limit, on_limit, &timed_out, nullptr);
        g_source_attach(limit, context);
        while (!answer.arrived && !timed_out) g_main_context_iteration(context, TRUE);
        g_source_destroy(limit);
        g_source_unref(limit);
        if (!answer.arrived) {
            reason = "the Background portal did not answer within " + std::to_string(kAnswerLimitSeconds) + " s";
        } else if (answer.response == 0) {
            // When the results lack "autostart", the requested value is taken as granted.
            gboolean autostart = on;
            if (answer.results) g_variant_lookup(answer.results, "autostart", "b", &autostart);
            // Granted on gives kOn, requested on but granted off gives kRefused, and requested off
            // gives kOff.
            if (autostart) {
                code = kOn;
            } else if (on) {
                code = kRefused;
                reason = "the Background portal granted the request without start at login";
            } else {
                code = kOff;
            }
            if (code != kRefused) keep_granted_state(code);
        } else if (answer.response == 1) {
            code = kRefused;
            reason = "the user refused start at login";
        } else {
            reason = "the Background portal ended the request (response " + std::to_string(answer.response) + ")";
        }
        if (answer.results) g_variant_unref(answer.results);
    }

    // Unsubscribes before the stack Answer goes out of scope, so on_response never sees a dead
    // pointer.
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    // Lets pending idle callbacks of the closed connection run in our context before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return code;
}

}  // namespace

// Reads the first non-blank character; a missing folder, a missing file or an empty file all
// answer kOff, and anything but '1' answers kOff.
extern "C" int32_t pastorium_login_item_status(void) {
    std::string folder = data_folder();
    if (folder.empty()) return kOff;
    std::ifstream state(folder + "/" + kStateFileName);
    char first = '0';
    if (!(state >> first)) return kOff;
    return first == '1' ? kOn : kOff;
}

extern "C" int32_t pastorium_login_item_set(int32_t on) { return pastorium_login_item_set_command(on, nullptr); }

// Any non-zero on asks for start at login. The reason is written even alongside a valid code such
// as kRefused.
extern "C" int32_t pastorium_login_item_set_command(int32_t on, const char* const* command) {
    std::string reason;
    int32_t code = request_background(on != 0, command, reason);
    if (!reason.empty()) write_diagnostic(reason);
    return code;
}
