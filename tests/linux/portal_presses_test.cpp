// Which incoming bus messages the portal's filter lets on to their handlers,
// and how it merges presses by when they arrive.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/portal_shortcuts.h"

namespace pastorium::platform::linux_shell {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The unique bus name the portal sends from. Messages and bound state default to it.
constexpr const char* kPortal = ":1.7";
// The session the state is bound to; Activated bodies carry it as their first field.
constexpr const char* kSession = "/org/freedesktop/portal/desktop/session/1_42/pastorium_a";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// Describes one message to build. The defaults make an Activated signal from the portal for the
// bound session and the summon shortcut, which the filter keeps.
struct Message {
    GDBusMessageType type = G_DBUS_MESSAGE_TYPE_SIGNAL;
    const char* sender = kPortal;
    const char* path = kPath;
    const char* interface = kShortcuts;
    const char* member = "Activated";
    // The (osta{sv}) body when `body` is unset.
    const char* session = kSession;
    const char* id = "summon";
    // When set, it replaces the built body. g_dbus_message_set_body sinks a floating value, so the
    // message takes ownership of it.
    GVariant* body = nullptr;
};

// Builds a signal, or for any other type a method call addressed to the portal name. The message
// is unreferenced when the returned pointer is destroyed.
std::unique_ptr<GDBusMessage, decltype(&g_object_unref)> build(const Message& m) {
    GDBusMessage* message = m.type == G_DBUS_MESSAGE_TYPE_SIGNAL
                                ? g_dbus_message_new_signal(m.path, m.interface, m.member)
                                : g_dbus_message_new_method_call(kPortal, m.path, m.interface, m.member);
    if (m.sender) g_dbus_message_set_sender(message, m.sender);
    // The default body is session path, shortcut id, timestamp 0 and an empty option dictionary.
    GVariant* body = m.body ? m.body : g_variant_new("(ost@a{sv})", m.session, m.id, guint64{0},
                                                     g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    g_dbus_message_set_body(message, body);
    return {message, g_object_unref};
}

// Builds state already bound to the portal and session, as after binding. The lock is released
// when held is destroyed at return.
std::unique_ptr<Guarded<PortalPresses>> bound_presses() {
    auto presses = std::make_unique<Guarded<PortalPresses>>();
    auto held = presses->lock();
    held->portal = kPortal;
    held->session = kSession;
    return presses;
}

TEST(PortalPresses, OnlyATakenPressOfTheBoundShortcutFromThePortalGoesOnAndEveryOtherMessageDoes) {
    struct Case {
        const char* name;
        Message message;
        bool kept;
        // An empty portal or session leaves that part unbound. poisoned makes a lock holder throw
        // before the message is checked.
        std::string portal = kPortal;
        std::string session = kSession;
        bool poisoned = false;
    };
    // The first eleven cases are Activated signals that each differ from the default in one
    // detail, and only the unchanged one is kept. The last four are other messages, all kept.
    std::vector<Case> cases = {
        {"a press of ours", {}, true},
        {"from another bus client", {.sender = ":1.99"}, false},
        {"from the bus itself", {.sender = "org.freedesktop.DBus"}, false},
        {"with no sender", {.sender = nullptr}, false},
        {"for another session", {.session = "/org/freedesktop/portal/desktop/session/1_42/other"}, false},
        {"for another shortcut", {.id = "paste"}, false},
        {"on another path", {.path = "/org/freedesktop/portal/desktop/other"}, false},
        {"with a body of another type", {.body = g_variant_new("(os)", kSession, "summon")}, false},
        {"from no owner that granted the session", {}, false, ""},
        {"before anything is bound", {}, false, kPortal, ""},
        {"after a holder failed inside the state", {}, false, kPortal, kSession, true},
        // Whatever else arrives goes on, whoever sent it.
        {"the desktop's trigger changed", {.sender = ":1.99", .member = "ShortcutsChanged",
                                           .body = g_variant_new_parsed("(@o '/x', @a(sa{sv}) [])")}, true},
        {"a request's answer", {.path = "/org/freedesktop/portal/desktop/request/1_42/t",
                                .interface = "org.freedesktop.portal.Request", .member = "Response",
                                .body = g_variant_new_parsed("(@u 0, @a{sv} {})")}, true},
        {"Activated of another interface", {.interface = "org.example.Other"}, true},
        {"a call named Activated", {.type = G_DBUS_MESSAGE_TYPE_METHOD_CALL}, true},
    };
    // All cases share one arrival time. Each case gets fresh state, so no earlier case can merge
    // with it.
    const auto arrival = Clock::time_point{} + std::chrono::hours(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded<PortalPresses> presses;
        {
            auto held = presses.lock();
            held->portal = c.portal;
            held->session = c.session;
        }
        // The lock holder is destroyed while the exception unwinds, marking the state as failed
        // inside. No press may go on after that.
        if (c.poisoned) {
            try {
                auto held = presses.lock();
                throw std::runtime_error("failed inside");
            } catch (const std::runtime_error&) {
            }
        }
        // build's temporary lives until the end of the full expression, so get() stays valid
        // during the call.
        EXPECT_EQ(keep_portal_message(presses, build(c.message).get(), arrival), c.kept);
    }
}

// Events as "P120" (pressed 120 ms after the start), "R0", or "F30" (a press from
// another bus client); a trailing "*" marks the ones let on.
TEST(PortalPresses, PressesAreMergedByWhenTheyArriveAndForeignOnesCountForNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
    };
    // In the flood, P0 and R0 go on, and every later event up to P98 arrives within the burst and
    // is merged. In the last case, F0 and F50 open no burst, so P60 goes on, and P170, 110 ms
    // later, goes on too.
    std::vector<Case> cases = {
        {"a single press goes on at once", {"P0*", "R40*"}},
        // The main loop may run their handlers a second later: arrival is what counts.
        {"a flood arriving 2 ms apart is one press", {"P0*", "R0*", "P2", "R2", "P4", "R4", "P6", "R6", "P98"}},
        {"presses apart as a person's each go on", {"P0*", "R40*", "P300*", "R340*"}},
        {"presses from another client neither go on nor extend a burst", {"F0", "F50", "P60*", "R60*", "F100", "P170*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto presses = bound_presses();
        const auto start = Clock::time_point{} + std::chrono::hours(1);
        for (const auto& event : c.events) {
            SCOPED_TRACE(event);
            Message message;
            // R events are Deactivated signals. F events differ only in sender, so otherwise they
            // are identical presses.
            if (event[0] == 'R') message.member = "Deactivated";
            if (event[0] == 'F') message.sender = ":1.99";
            // std::stoi stops at the trailing *, so "P98*" gives 98 ms after start.
            auto arrival = start + milliseconds(std::stoi(event.substr(1)));
            // Expected to be kept exactly when the event text ends with *.
            EXPECT_EQ(keep_portal_message(*presses, build(message).get(), arrival), event.back() == '*');
        }
    }
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
