#pragma once
// An in-memory status bar for tests and the headless run: keeps the items'
// texts and the icon's picture, and lets the test choose an item or click
// the icon as the user would.
#include <map>
#include <optional>

#include "common/guarded.h"
#include "platform/tray.h"

namespace pastorium::platform {

struct MemoryTrayItemState {
    std::string id;
    std::string text;
    bool enabled = false;
};

class MemoryTray : public Tray, public std::enable_shared_from_this<MemoryTray> {
public:
    Result<std::shared_ptr<TrayMenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                           bool enabled) override;
    Result<std::shared_ptr<TrayMenu>> create_menu(std::vector<std::shared_ptr<TrayMenuItem>> items) override;
    Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) override;
    std::shared_ptr<TrayIcon> icon_by_id(std::string_view id) override;

    // Test side. Texts of the icon's menu, in menu order; empty before the icon exists.
    std::vector<MemoryTrayItemState> menu_items();
    std::optional<std::string> item_text(const std::string& id);
    bool has_icon();
    std::string tooltip();
    RgbaPicture picture();
    // Runs the icon's handlers on the calling thread; false when there is no icon.
    bool choose(const std::string& item_id);
    bool click(TrayIconEvent event);
    // While set, creating this part fails: "item:<id>", "menu" or "icon".
    void fail_creation_of(std::optional<std::string> part);
    // While set, setting the text of the item with this id fails.
    void fail_text_of(std::optional<std::string> item_id);

private:
    class Item;
    class Menu;
    class Icon;
    struct State {
        std::map<std::string, MemoryTrayItemState> items;
        std::vector<std::string> menu_order;
        bool has_icon = false;
        std::string icon_id;
        std::string tooltip;
        RgbaPicture picture;
        std::function<void(const std::string&)> on_menu;
        std::function<void(const TrayIconEvent&)> on_click;
        std::optional<std::string> failing_part;
        std::optional<std::string> failing_text_item;
        std::shared_ptr<TrayIcon> icon;
    };
    Result<void> set_item_text(const std::string& id, std::string_view text);
    void set_picture(const RgbaPicture& picture);

    Guarded<State> state_;
};

}  // namespace pastorium::platform
