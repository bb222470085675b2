#pragma once
// The summon shortcut through the desktop's XDG GlobalShortcuts portal, for a
// Wayland session, where an X client's key grab only fires while an X window
// has the keyboard focus. Every binding is a session of its own: the portal
// binds a session's shortcuts once, and the previous session (so the previous
// binding) is closed only after the new one was granted. A binding belongs to
// the owner of the portal's name that granted it: when the name gets another
// owner (the portal's service started again), that binding is dropped and the
// keys are asked of the new owner. Nothing here waits: the portal's answers are
// followed on the main loop, and presses are judged on the bus connection's own
// thread as they arrive.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/guarded.h"
#include "platform/global_shortcut.h"

namespace pastorium::platform::linux_shell {

// XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY is set.
bool in_wayland_session();

// The session bus's org.freedesktop.portal.Desktop has the GlobalShortcuts
// interface (its version reads as 1 or more). Asked once at start, waiting a few
// seconds at most: a portal that does not answer by then is taken as absent.
bool portal_offers_global_shortcuts(GDBusConnection* bus);

// What the bus connection's thread checks each incoming press against. It
// times presses as they arrive: the main loop may be busy then, and when it
// runs the handler says nothing of how far apart the presses came.
struct PortalPresses {
    // The unique bus name of the portal's owner that granted `session`, and that
    // session; both empty while nothing is bound.
    std::string portal;
    std::string session;
    ShortcutBurst burst;
};

// Whether an incoming message goes on to its handlers. Every message but the
// GlobalShortcuts Activated and Deactivated signals does; of those, only a
// press or release of the bound session's summon shortcut, sent by the
// portal's owner on the portal's path, that `take_shortcut_state` takes at
// `arrival`.
bool keep_portal_message(Guarded<PortalPresses>& presses, GDBusMessage* message,
                         std::chrono::steady_clock::time_point arrival);

class PortalShortcuts : public DesktopShortcuts, public std::enable_shared_from_this<PortalShortcuts> {
public:
    // `description` is what the desktop shows the user for the shortcut.
    PortalShortcuts(GDBusConnection* bus, std::string description);
    ~PortalShortcuts() override;

    void bind(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler,
              std::function<void(Result<void>)> done) override;
    std::optional<std::string> other_trigger() const override;
    void follow_trigger(std::function<void()> changed) override;
    void when_restarted(std::function<void()> ask_again) override;

    struct Attempt;

private:
    void subscribe_response(const std::shared_ptr<Attempt>& attempt, const std::string& path);
    void ask_for_session(const std::shared_ptr<Attempt>& attempt);
    void ask_for_binding(const std::shared_ptr<Attempt>& attempt);
    void on_response(const std::shared_ptr<Attempt>& attempt, const char* sender, guint32 response,
                     GVariant* results);
    void finish(std::shared_ptr<Attempt> attempt, Result<void> outcome);
    void withdraw(const std::shared_ptr<Attempt>& attempt);
    void give_up(std::shared_ptr<Attempt> attempt, const std::string& reason);
    void close_session(const std::string& path);
    void drop_binding();
    void on_portal_owner(const char* owner);
    void on_portal_signal(const char* sender, const char* name, GVariant* parameters);
    // Tells the follower when other_trigger no longer answers `before`.
    void tell_trigger_change(const std::optional<std::string>& before);

    static void on_portal_signal_thunk(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                       const gchar* name, GVariant* parameters, gpointer self);
    static void on_portal_owner_thunk(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);

    GDBusConnection* bus_;
    std::string description_;
    guint portal_signals_ = 0;
    // The binding asked for last while the desktop has not answered it.
    std::shared_ptr<Attempt> current_;
    // The binding the desktop granted last, and the unique name of the portal's owner that granted it.
    std::string session_;
    std::string session_owner_;
    ShortcutKeys bound_keys_;
    std::string trigger_description_;
    std::function<void()> trigger_changed_;
    std::function<void(ShortcutState)> handler_;
    // Shared with the bus connection's thread, whose filter drops the presses
    // that came together with a taken one, so the handler sees only those taken.
    std::shared_ptr<Guarded<PortalPresses>> presses_;
    guint presses_filter_ = 0;
    guint portal_watch_ = 0;
    // The portal's owner seen last; a different one is the portal's service started again.
    std::string last_owner_;
    // Keys were asked for once: a new owner is asked for them too.
    bool asked_ = false;
    std::function<void()> ask_again_;
    // `ask_again_` ran and no binding was asked for since.
    bool ask_again_pending_ = false;
};

}  // namespace pastorium::platform::linux_shell
