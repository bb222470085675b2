#pragma once
// The seams to the desktop's system-wide shortcuts (key grabs the program makes,
// or a desktop that binds them itself), and the shortcut texts the page writes
// ("Control+Alt+KeyK": modifiers, then one key named as the web view's
// KeyboardEvent.code names it).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium::platform {

enum ShortcutModifier : std::uint8_t {
    kModifierControl = 1,
    kModifierAlt = 2,
    kModifierShift = 4,
    kModifierSuper = 8,
};

struct ShortcutKeys {
    std::uint8_t modifiers = 0;
    // The key's KeyboardEvent.code name ("KeyK", "Backquote", "F5").
    std::string code;
    // The X keysym name of that key on a US layout ("k", "grave", "F5").
    std::string keysym;
};

// Modifier names in any order and letter case ("Control"/"Ctrl", "Alt", "Shift",
// "Super"/"Meta"), then exactly one key; spaces around "+" are ignored.
// None when the text is no shortcut.
std::optional<ShortcutKeys> parse_shortcut(std::string_view text);

// The page's text of the keys: "Control+Alt+KeyK".
std::string shortcut_text(const ShortcutKeys& keys);

// The keys as the XDG shortcuts specification writes a trigger: the modifiers
// CTRL, ALT, SHIFT and LOGO, then the key's keysym, joined by "+" ("CTRL+grave").
std::string portal_trigger(const ShortcutKeys& keys);

// Reads a trigger back: the form above, or a desktop's own words for one
// ("Ctrl+`", "Meta+Shift+K", "Alt+PgUp"); modifier and key names in any letter
// case. None when the text names no key this program knows.
std::optional<ShortcutKeys> parse_portal_trigger(std::string_view text);

enum class ShortcutState { pressed, released };

// Presses closer together than a person presses keys are one burst (a flood
// from a faulty or hostile desktop, or presses queued while the program was
// stopped): its first press is taken at once, the rest are dropped, so the
// window stays where that press put it. A burst ends once no press came for
// kShortcutBurstGap.
inline constexpr std::chrono::milliseconds kShortcutBurstGap{100};

struct ShortcutBurst {
    // When the burst under way last showed a press; none before the first.
    std::optional<std::chrono::steady_clock::time_point> last_press;
    // The taken press's release was taken too.
    bool released = true;
};

// Whether a press or release that arrived at `now` is handed to the handler:
// a press that starts a burst, and the first release after it.
bool take_shortcut_state(ShortcutBurst& burst, ShortcutState state, std::chrono::steady_clock::time_point now);

// Registration happens on the main thread (the caller hands it there); the
// handler is called on the main thread too.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Fails with "Unable to register hotkey: <reason naming the key>" when the
    // desktop refuses the grab.
    virtual Result<void> register_shortcut(const ShortcutKeys& keys,
                                           std::function<void(ShortcutState)> handler) = 0;
    virtual void unregister_all() = 0;
};

// The longest a desktop that binds shortcuts itself takes to answer: it may be
// waiting on the user's choice in a dialog.
inline constexpr std::chrono::seconds kDesktopBindLimit{120};

// A desktop that binds the program's shortcut itself (the XDG GlobalShortcuts
// portal). It answers later, maybe after asking the user, may bind other keys
// than those asked for, and keeps the binding it has when it refuses a new one.
// Everything here happens on the main thread.
class DesktopShortcuts {
public:
    virtual ~DesktopShortcuts() = default;
    // Asks for these keys in place of the binding the program has. `done` is
    // called once, on the main thread, within kDesktopBindLimit; its error reads
    // "Unable to register hotkey: <reason naming the key>". Until a binding
    // succeeds the handler of the previous one stays in use.
    virtual void bind(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler,
                      std::function<void(Result<void>)> done) = 0;
    // The desktop's own words for the trigger of the binding when it is not the
    // keys that were asked for; none when it is, or when nothing is bound.
    virtual std::optional<std::string> other_trigger() const = 0;
    // `changed` is called, on the main thread, each time what other_trigger
    // answers changes: a new binding, or the user changed the trigger in the
    // desktop's own settings. It replaces the one given before.
    virtual void follow_trigger(std::function<void()> changed) = 0;
    // The desktop's service may start again under a new owner, which holds none of
    // the bindings of the one before. Keys being asked for then are asked of the new
    // one; otherwise, once keys were asked for, `ask_again` runs so the program asks
    // for its shortcut anew. It runs once until the next `bind`, however often the
    // service starts again meanwhile. A service that goes and does not come back
    // changes nothing.
    virtual void when_restarted(std::function<void()> ask_again) = 0;
};

}  // namespace pastorium::platform
