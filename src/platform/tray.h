#pragma once
// The program's icon in the desktop's status bar (notification area) with its
// menu. Every call here is made on the main thread; the handlers are called
// there too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pastorium::platform {

// Straight (not premultiplied) RGBA rows, top row first, 4 bytes a pixel.
struct RgbaPicture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const RgbaPicture&) const = default;
};

enum class MouseButton { left, right, middle };

// A pointer event on the icon, as the status bar reports it.
struct TrayIconEvent {
    enum class Kind { press, release, double_click, enter, move, leave };
    Kind kind = Kind::release;
    MouseButton button = MouseButton::left;
};

class TrayMenuItem {
public:
    virtual ~TrayMenuItem() = default;
    virtual std::string id() const = 0;
    virtual Result<void> set_text(std::string_view text) = 0;
};

// An ordered list of items, shown when the user asks the icon for its menu.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Result<void> set_picture(const RgbaPicture& picture) = 0;
};

struct TrayIconSpec {
    std::string id;
    RgbaPicture picture;
    std::string tooltip;
    std::shared_ptr<TrayMenu> menu;
    // Called with the chosen item's id.
    std::function<void(const std::string&)> on_menu;
    std::function<void(const TrayIconEvent&)> on_click;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual Result<std::shared_ptr<TrayMenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                                   bool enabled) = 0;
    virtual Result<std::shared_ptr<TrayMenu>> create_menu(std::vector<std::shared_ptr<TrayMenuItem>> items) = 0;
    // The menu opens on a right click only; a left click goes to `on_click` alone.
    virtual Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) = 0;
    // The icon built with that id, or none.
    virtual std::shared_ptr<TrayIcon> icon_by_id(std::string_view id) = 0;
};

}  // namespace pastorium::platform
