#pragma once
// The page's root font classes following GTK's interface font as the desktop changes it.
#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/system_fonts.h"

namespace pastorium::platform::linux_shell {

// A change is looked up `settle` after the first one not yet looked up, on the main loop, so
// that the changes that come meanwhile (several in one turn of the loop, a settings daemon's
// burst, a stream of them) cost one look-up, of the font name in force by then, and at most one
// script to the page: `send` is called only when the classes differ from those last sent. A
// change of the interface font looks up that font alone: the Windows families are looked up
// once, at the first look-up.
class InterfaceFontFollower {
public:
    static constexpr std::chrono::milliseconds kSettle{100};

    InterfaceFontFollower(std::function<std::string()> font_name, std::function<void(const RootFontClasses&)> send,
                          std::chrono::milliseconds settle = kSettle, GMainContext* context = nullptr);
    // A look-up still pending is dropped.
    ~InterfaceFontFollower();
    InterfaceFontFollower(const InterfaceFontFollower&) = delete;
    InterfaceFontFollower& operator=(const InterfaceFontFollower&) = delete;

    void changed();

private:
    void look_up();

    std::function<std::string()> font_name_;
    std::function<void(const RootFontClasses&)> send_;
    std::chrono::milliseconds settle_;
    GMainContext* context_;
    GSource* pending_ = nullptr;
    std::optional<RootFontClasses> sent_;
};

}  // namespace pastorium::platform::linux_shell
