#pragma once
// The in-memory key grabs: records what is registered, refuses the keys a
// test marks as held by another client, and presses keys on request.
#include <mutex>
#include <set>
#include <vector>

#include "platform/global_shortcut.h"

namespace pastorium::platform {

class MemoryShortcuts : public GlobalShortcuts {
public:
    Result<void> register_shortcut(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler) override;
    void unregister_all() override;

    // Another client holds this code with these modifiers.
    void hold_elsewhere(std::uint8_t modifiers, std::string code);
    // Sends the key to the handler registered for it; false when none is.
    bool press(std::uint8_t modifiers, const std::string& code, ShortcutState state = ShortcutState::pressed);
    std::vector<ShortcutKeys> registered() const;

private:
    struct Entry {
        ShortcutKeys keys;
        std::function<void(ShortcutState)> handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::set<std::pair<std::uint8_t, std::string>> held_elsewhere_;
};

}  // namespace pastorium::platform
