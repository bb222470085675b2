#include "platform/linux/portal_shortcuts.h"

#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/linux/startup_id.h"

namespace pastorium::platform::linux_shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// The one shortcut the program binds; the desktop keeps the user's choice for it under this id.
constexpr const char* kSummonId = "summon";
constexpr int kProbeLimitMs = 5000;
constexpr const char* kRefusalPrefix = "Unable to register hotkey: ";

// A request or session token: unique, unguessable, and a valid object path element.
std::string new_token() {
    gchar* random = g_uuid_string_random();
    std::string token = std::string("pastorium_") + random;
    g_free(random);
    for (char& c : token)
        if (c == '-') c = '_';
    return token;
}

// A request's or session's object path, which the portal builds from our name and the token.
std::string handle_path(GDBusConnection* bus, const char* kind, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(kPortalPath) + "/" + kind + "/" + sender + "/" + token;
}

// Closing a request the portal still answers cancels it, so the desktop binds nothing for it later.
void close_object(GDBusConnection* bus, const std::string& path, const char* interface) {
    g_dbus_connection_call(bus, kPortalName, path.c_str(), interface, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::string portal_failure(GError* error) {
    g_dbus_error_strip_remote_error(error);
    return std::string(kRefusalPrefix) + "the GlobalShortcuts portal failed: " + error->message;
}

// The activation token goes where a second start's startup id goes, so the
// window the shortcut brings up may take the focus.
void pass_on_activation_token(const char* token) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, token);
}

// The trigger description of our shortcut in a list of bound shortcuts; none when it is not listed.
std::optional<std::string> summon_trigger_in(GVariant* shortcuts) {
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* properties = nullptr;
    std::optional<std::string> found;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        if (!found && std::strcmp(id, kSummonId) == 0) {
            const char* description = "";
            g_variant_lookup(properties, "trigger_description", "&s", &description);
            found = description;
        }
        g_variant_unref(properties);
    }
    return found;
}

using SharedPresses = std::shared_ptr<Guarded<PortalPresses>>;

void forget_presses(gpointer data) { delete static_cast<SharedPresses*>(data); }

// Runs on the bus connection's thread, as each message is read.
GDBusMessage* judge_incoming(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming) return message;
    auto arrival = std::chrono::steady_clock::now();
    if (keep_portal_message(**static_cast<SharedPresses*>(data), message, arrival)) return message;
    g_object_unref(message);
    return nullptr;
}

}  // namespace

bool keep_portal_message(Guarded<PortalPresses>& presses, GDBusMessage* message,
                         std::chrono::steady_clock::time_point arrival) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return true;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (!interface || !member || std::strcmp(interface, kShortcutsInterface) != 0) return true;
    bool activated = std::strcmp(member, "Activated") == 0;
    if (!activated && std::strcmp(member, "Deactivated") != 0) return true;
    // A press or release from here on: it goes on only when it is ours and taken.
    const char* sender = g_dbus_message_get_sender(message);
    const char* path = g_dbus_message_get_path(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!sender || !path || std::strcmp(path, kPortalPath) != 0 || !body ||
        !g_variant_is_of_type(body, G_VARIANT_TYPE("(osta{sv})")))
        return false;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get_child(body, 0, "&o", &session);
    g_variant_get_child(body, 1, "&s", &id);
    auto held = presses.lock();
    // A state a failed holder left may be half-changed: it vouches for no press.
    if (held.poisoned() || held->portal.empty() || held->portal != sender || held->session.empty() ||
        held->session != session || std::strcmp(id, kSummonId) != 0)
        return false;
    return take_shortcut_state(held->burst, activated ? ShortcutState::pressed : ShortcutState::released, arrival);
}

bool in_wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type && std::strcmp(type, "wayland") == 0) || (display && *display);
}

bool portal_offers_global_shortcuts(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kProbeLimitMs, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    GVariant* version = nullptr;
    g_variant_get(reply, "(v)", &version);
    bool offered = g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version) >= 1;
    g_variant_unref(version);
    g_variant_unref(reply);
    return offered;
}

// One binding asked for: a session, then the shortcut bound on it. Callbacks
// hold it weakly; whatever arrives after it finished finds it gone.
struct PortalShortcuts::Attempt {
    enum class Step { session, binding };

    std::weak_ptr<PortalShortcuts> owner;
    ShortcutKeys keys;
    std::function<void(ShortcutState)> handler;
    std::function<void(Result<void>)> done;
    Step step = Step::session;
    std::string request;  // the request whose Response is awaited
    guint response_subscription = 0;
    std::string session;  // the session made for this binding
    std::string session_token;
    std::string trigger_description;
    std::string granted_by;  // the unique name of the portal's owner that bound the keys
    guint limit = 0;

    struct Call {
        std::weak_ptr<Attempt> attempt;
        Step step;
        // The request the call makes: a reply to a call the attempt has since made again is stale.
        std::string request;
    };

    static void forget(gpointer data) { delete static_cast<std::weak_ptr<Attempt>*>(data); }

    // The attempt and its service, while the attempt is the one under way.
    static std::pair<std::shared_ptr<Attempt>, std::shared_ptr<PortalShortcuts>> current(
        const std::weak_ptr<Attempt>& weak) {
        auto attempt = weak.lock();
        auto owner = attempt ? attempt->owner.lock() : nullptr;
        if (!owner || owner->current_ != attempt) return {nullptr, nullptr};
        return {attempt, owner};
    }

    static void on_response(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
        auto [attempt, owner] = current(*static_cast<std::weak_ptr<Attempt>*>(data));
        if (!attempt || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        owner->on_response(attempt, sender ? sender : "", response, results);
        g_variant_unref(results);
    }

    static void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto [attempt, owner] = current(call->attempt);
        if (!attempt || attempt->step != call->step || attempt->request != call->request) {
            if (reply) g_variant_unref(reply);
            if (error) g_error_free(error);
            return;
        }
        if (!reply) {
            std::string reason = portal_failure(error);
            g_error_free(error);
            owner->finish(attempt, make_error(reason));
            return;
        }
        // A portal that built the request's path otherwise answers there.
        const char* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        if (attempt->request != handle && attempt->response_subscription != 0) {
            g_dbus_connection_signal_unsubscribe(owner->bus_, attempt->response_subscription);
            owner->subscribe_response(attempt, handle);
        }
        g_variant_unref(reply);
    }

    static gboolean on_limit(gpointer data) {
        auto [attempt, owner] = current(*static_cast<std::weak_ptr<Attempt>*>(data));
        if (attempt) {
            attempt->limit = 0;
            owner->give_up(attempt,
                           "the desktop did not answer within " + std::to_string(kDesktopBindLimit.count()) + " s");
        }
        return G_SOURCE_REMOVE;
    }
};

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::string description)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      description_(std::move(description)),
      presses_(std::make_shared<Guarded<PortalPresses>>()) {
    presses_filter_ = g_dbus_connection_add_filter(bus_, judge_incoming, new SharedPresses(presses_), forget_presses);
    portal_watch_ = g_bus_watch_name_on_connection(bus_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_portal_owner_thunk, nullptr, this, nullptr);
    portal_signals_ = g_dbus_connection_signal_subscribe(bus_, kPortalName, kShortcutsInterface, nullptr, kPortalPath,
                                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_signal_thunk,
                                                         this, nullptr);
}

PortalShortcuts::~PortalShortcuts() {
    g_dbus_connection_signal_unsubscribe(bus_, portal_signals_);
    g_bus_unwatch_name(portal_watch_);
    g_dbus_connection_remove_filter(bus_, presses_filter_);
    if (current_) {
        if (current_->limit) g_source_remove(current_->limit);
        if (current_->response_subscription)
            g_dbus_connection_signal_unsubscribe(bus_, current_->response_subscription);
    }
    g_object_unref(bus_);
}

void PortalShortcuts::bind(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler,
                           std::function<void(Result<void>)> done) {
    asked_ = true;
    ask_again_pending_ = false;
    auto attempt = std::make_shared<Attempt>();
    attempt->owner = weak_from_this();
    attempt->keys = keys;
    attempt->handler = std::move(handler);
    attempt->done = std::move(done);
    // Keys asked for later replace those still awaiting the desktop: the caller of
    // those is answered now, and the desktop is told to drop them.
    if (current_) give_up(current_, "other keys were asked for before the desktop answered");
    current_ = attempt;
    attempt->limit = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(kDesktopBindLimit.count()),
                                                Attempt::on_limit, new std::weak_ptr<Attempt>(attempt),
                                                Attempt::forget);
    ask_for_session(attempt);
}

std::optional<std::string> PortalShortcuts::other_trigger() const {
    if (session_.empty() || trigger_description_.empty()) return std::nullopt;
    auto described = parse_portal_trigger(trigger_description_);
    if (described && described->modifiers == bound_keys_.modifiers && described->code == bound_keys_.code)
        return std::nullopt;
    return trigger_description_;
}

void PortalShortcuts::when_restarted(std::function<void()> ask_again) { ask_again_ = std::move(ask_again); }

void PortalShortcuts::follow_trigger(std::function<void()> changed) { trigger_changed_ = std::move(changed); }

void PortalShortcuts::tell_trigger_change(const std::optional<std::string>& before) {
    if (trigger_changed_ && other_trigger() != before) trigger_changed_();
}

// Subscribed before the call: the bus takes our match rule before the request,
// so an answer sent at once is not missed.
void PortalShortcuts::subscribe_response(const std::shared_ptr<Attempt>& attempt, const std::string& path) {
    attempt->request = path;
    attempt->response_subscription = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        Attempt::on_response, new std::weak_ptr<Attempt>(attempt), Attempt::forget);
}

void PortalShortcuts::ask_for_session(const std::shared_ptr<Attempt>& attempt) {
    attempt->step = Attempt::Step::session;
    std::string token = new_token();
    subscribe_response(attempt, handle_path(bus_, "request", token));
    attempt->session_token = new_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(attempt->session_token.c_str()));
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, "CreateSession",
                           g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, Attempt::on_call_reply,
                           new Attempt::Call{attempt, Attempt::Step::session, attempt->request});
}

void PortalShortcuts::ask_for_binding(const std::shared_ptr<Attempt>& attempt) {
    attempt->step = Attempt::Step::binding;
    std::string token = new_token();
    subscribe_response(attempt, handle_path(bus_, "request", token));
    std::string trigger = portal_trigger(attempt->keys);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description_.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", kSummonId, &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, "BindShortcuts",
                           g_variant_new("(oa(sa{sv})sa{sv})", attempt->session.c_str(), &shortcuts, "", &options),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, Attempt::on_call_reply,
                           new Attempt::Call{attempt, Attempt::Step::binding, attempt->request});
}

void PortalShortcuts::on_response(const std::shared_ptr<Attempt>& attempt, const char* sender, guint32 response,
                                  GVariant* results) {
    g_dbus_connection_signal_unsubscribe(bus_, attempt->response_subscription);
    attempt->response_subscription = 0;
    std::string keys = shortcut_text(attempt->keys);
    if (response == 1) return finish(attempt, make_error(kRefusalPrefix + ("the desktop refused " + keys)));
    if (response != 0)
        return finish(attempt, make_error(kRefusalPrefix + ("the desktop ended the request for " + keys +
                                                            " (response " + std::to_string(response) + ")")));
    if (attempt->step == Attempt::Step::session) {
        // The handle is a string, though it names an object; either is taken.
        const char* handle = nullptr;
        if (!g_variant_lookup(results, "session_handle", "&s", &handle))
            g_variant_lookup(results, "session_handle", "&o", &handle);
        if (!handle || !g_variant_is_object_path(handle))
            return finish(attempt,
                          make_error(std::string(kRefusalPrefix) + "the GlobalShortcuts portal gave no session"));
        attempt->session = handle;
        return ask_for_binding(attempt);
    }
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    std::optional<std::string> trigger = shortcuts ? summon_trigger_in(shortcuts) : std::nullopt;
    if (shortcuts) g_variant_unref(shortcuts);
    if (!trigger) return finish(attempt, make_error(kRefusalPrefix + ("the desktop did not bind " + keys)));
    attempt->trigger_description = std::move(*trigger);
    attempt->granted_by = sender;
    finish(attempt, success());
}

void PortalShortcuts::finish(std::shared_ptr<Attempt> attempt, Result<void> outcome) {
    if (attempt->limit) g_source_remove(attempt->limit);
    attempt->limit = 0;
    if (attempt->response_subscription) g_dbus_connection_signal_unsubscribe(bus_, attempt->response_subscription);
    attempt->response_subscription = 0;
    if (outcome) {
        auto trigger_before = other_trigger();
        std::string previous = std::exchange(session_, attempt->session);
        session_owner_ = attempt->granted_by;
        {
            auto presses = presses_->lock();
            presses->portal = session_owner_;
            presses->session = session_;
        }
        bound_keys_ = attempt->keys;
        trigger_description_ = attempt->trigger_description;
        handler_ = attempt->handler;
        if (!previous.empty()) close_session(previous);
        tell_trigger_change(trigger_before);
    } else if (!attempt->session.empty()) {
        // The desktop keeps the binding of the session before.
        close_session(attempt->session);
    }
    if (current_ == attempt) current_.reset();
    auto done = std::move(attempt->done);
    if (done) done(std::move(outcome));
}

// Cancels what the attempt has asked of the portal so far; nothing of it is left open.
void PortalShortcuts::withdraw(const std::shared_ptr<Attempt>& attempt) {
    if (attempt->response_subscription) {
        g_dbus_connection_signal_unsubscribe(bus_, attempt->response_subscription);
        attempt->response_subscription = 0;
        close_object(bus_, attempt->request, kRequestInterface);
        // A session the portal makes after all would hold nothing; it is not left open.
        if (attempt->step == Attempt::Step::session)
            close_session(handle_path(bus_, "session", attempt->session_token));
    }
    if (!attempt->session.empty()) close_session(std::exchange(attempt->session, {}));
}

void PortalShortcuts::give_up(std::shared_ptr<Attempt> attempt, const std::string& reason) {
    withdraw(attempt);
    finish(attempt, make_error(kRefusalPrefix + reason));
}

void PortalShortcuts::close_session(const std::string& path) { close_object(bus_, path, kSessionInterface); }

void PortalShortcuts::drop_binding() {
    auto trigger_before = other_trigger();
    session_.clear();
    session_owner_.clear();
    trigger_description_.clear();
    {
        auto presses = presses_->lock();
        presses->portal.clear();
        presses->session.clear();
    }
    tell_trigger_change(trigger_before);
}

void PortalShortcuts::on_portal_owner_thunk(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    static_cast<PortalShortcuts*>(self)->on_portal_owner(owner);
}

// Each owner the portal's name gets; the first one seen is the one asked at start.
void PortalShortcuts::on_portal_owner(const char* owner) {
    bool restarted = !last_owner_.empty() && last_owner_ != owner;
    last_owner_ = owner;
    if (!restarted) return;
    // The binding went with the owner that granted it; the new owner knows nothing of the program.
    drop_binding();
    // Keys under way are asked of the new owner, with the time left of their limit; a storm of
    // restarts so keeps at most one request and one session open.
    if (current_) {
        withdraw(current_);
        return ask_for_session(current_);
    }
    if (!asked_ || !ask_again_ || ask_again_pending_) return;
    ask_again_pending_ = true;
    auto ask_again = ask_again_;
    ask_again();
}

void PortalShortcuts::on_portal_signal_thunk(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                             const gchar* name, GVariant* parameters, gpointer self) {
    static_cast<PortalShortcuts*>(self)->on_portal_signal(sender ? sender : "", name, parameters);
}

void PortalShortcuts::on_portal_signal(const char* sender, const char* name, GVariant* parameters) {
    // Only the owner that granted the binding speaks for it; one replaced in place may still send.
    if (session_owner_.empty() || session_owner_ != sender) return;
    bool activated = std::strcmp(name, "Activated") == 0;
    if (activated || std::strcmp(name, "Deactivated") == 0) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* session = nullptr;
        const char* id = nullptr;
        guint64 timestamp = 0;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
        // Only presses the filter took come here, merged as they arrived; one taken for the binding
        // before may come after that binding was replaced.
        bool ours = !session_.empty() && session_ == session && std::strcmp(id, kSummonId) == 0 && handler_;
        const char* token = nullptr;
        if (ours && activated && g_variant_lookup(options, "activation_token", "&s", &token) &&
            usable_startup_id(token))
            pass_on_activation_token(token);
        g_variant_unref(options);
        if (!ours) return;
        // A copy: the handler may bind again and replace it.
        auto handler = handler_;
        handler(activated ? ShortcutState::pressed : ShortcutState::released);
        return;
    }
    if (std::strcmp(name, "ShortcutsChanged") == 0) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        const char* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        if (!session_.empty() && session_ == session)
            if (auto trigger = summon_trigger_in(shortcuts)) {
                auto before = other_trigger();
                trigger_description_ = std::move(*trigger);
                tell_trigger_change(before);
            }
        g_variant_unref(shortcuts);
    }
}

}  // namespace pastorium::platform::linux_shell
