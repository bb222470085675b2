/*
 * Keeps registered keys with their handlers in a list under one mutex. A key marked as held
 * elsewhere is refused at registration, and press runs the matching handler on the calling thread.
 */
#include "platform/memory/memory_shortcuts.h"

namespace pastorium::platform {

Result<void> MemoryShortcuts::register_shortcut(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler) {
    std::lock_guard lock(mutex_);
    // Only later registrations are checked; marking a key as held does not drop one that is
    // already registered.
    if (held_elsewhere_.count({keys.modifiers, keys.code}))
        return make_error("Unable to register hotkey: " + keys.code + " is held by another client");
    entries_.push_back({keys, std::move(handler)});
    return success();
}

void MemoryShortcuts::unregister_all() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void MemoryShortcuts::hold_elsewhere(std::uint8_t modifiers, std::string code) {
    std::lock_guard lock(mutex_);
    held_elsewhere_.emplace(modifiers, std::move(code));
}

bool MemoryShortcuts::press(std::uint8_t modifiers, const std::string& code, ShortcutState state) {
    std::function<void(ShortcutState)> handler;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry.keys.modifiers == modifiers && entry.keys.code == code) handler = entry.handler;
    }
    // The handler runs after the lock is released, so it may register or unregister keys.
    if (!handler) return false;
    handler(state);
    return true;
}

std::vector<ShortcutKeys> MemoryShortcuts::registered() const {
    std::lock_guard lock(mutex_);
    std::vector<ShortcutKeys> keys;
    for (const auto& entry : entries_) keys.push_back(entry.keys);
    return keys;
}

}  // namespace pastorium::platform
