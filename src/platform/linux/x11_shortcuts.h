#pragma once
// System-wide key grabs on the X root window. A grab another client holds is
// refused by the X server (BadAccess); that refusal is reported, never fatal.
#include <memory>
#include <vector>

#include "platform/global_shortcut.h"

namespace pastorium::platform::linux_shell {

class X11Shortcuts : public GlobalShortcuts {
public:
    X11Shortcuts();
    ~X11Shortcuts() override;

    Result<void> register_shortcut(const ShortcutKeys& keys, std::function<void(ShortcutState)> handler) override;
    void unregister_all() override;

    struct Grab {
        ShortcutKeys keys;
        unsigned keycode;
        unsigned x_modifiers;
        std::function<void(ShortcutState)> handler;
    };
    // Handles a key event on the root window; true when it was one of ours.
    bool handle_key(bool pressed, unsigned keycode, unsigned state);

private:
    std::vector<Grab> grabs_;
};

}  // namespace pastorium::platform::linux_shell
