#pragma once
// The seam to the desktop's system-wide key grabs, and the shortcut texts the
// page writes ("Control+Alt+KeyK": modifiers, then one key named as the web
// view's KeyboardEvent.code names it).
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

enum class ShortcutState { pressed, released };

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

}  // namespace pastorium::platform
