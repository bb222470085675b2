/*
 * Keeps the status bar's items, menu order and single icon in one locked State. Items and the icon
 * are small handles that hold only a weak pointer back to the tray and route their changes into
 * that State. Once the tray is gone they return an error instead of keeping it alive. A menu
 * remembers only its items' ids; create_icon copies that order, and menu_items reads the items
 * through it. The test's choose and click calls run the handlers the icon was given.
 */
#include "platform/memory/memory_tray.h"

namespace pastorium::platform {

class MemoryTray::Item : public TrayMenuItem {
public:
    Item(std::weak_ptr<MemoryTray> tray, std::string id) : tray_(std::move(tray)), id_(std::move(id)) {}
    std::string id() const override { return id_; }
    Result<void> set_text(std::string_view text) override {
        auto tray = tray_.lock();
        if (!tray) return make_error("the status bar is gone");
        return tray->set_item_text(id_, text);
    }

private:
    std::weak_ptr<MemoryTray> tray_;
    std::string id_;
};

class MemoryTray::Menu : public TrayMenu {
public:
    explicit Menu(std::vector<std::string> order) : order(std::move(order)) {}
    std::vector<std::string> order;
};

class MemoryTray::Icon : public TrayIcon {
public:
    explicit Icon(std::weak_ptr<MemoryTray> tray) : tray_(std::move(tray)) {}
    Result<void> set_picture(const RgbaPicture& picture) override {
        auto tray = tray_.lock();
        if (!tray) return make_error("the status bar is gone");
        tray->set_picture(picture);
        return success();
    }

private:
    std::weak_ptr<MemoryTray> tray_;
};

Result<std::shared_ptr<TrayMenuItem>> MemoryTray::create_menu_item(const std::string& id, const std::string& text,
                                                                   bool enabled) {
    auto state = state_.lock();
    if (state->failing_part == "item:" + id) return make_error("cannot create the menu item " + id);
    // Creating an id again replaces its stored text and enabled flag.
    state->items[id] = {id, text, enabled};
    // weak_from_this needs the tray to be owned by a std::shared_ptr. Otherwise the handle's
    // pointer is empty and every set_text reports the tray as gone.
    return std::shared_ptr<TrayMenuItem>(std::make_shared<Item>(weak_from_this(), id));
}

Result<std::shared_ptr<TrayMenu>> MemoryTray::create_menu(std::vector<std::shared_ptr<TrayMenuItem>> items) {
    // The lock is held only for the failure check, since collecting the ids touches no tray state.
    if (state_.lock()->failing_part == "menu") return make_error("cannot create the menu");
    std::vector<std::string> order;
    for (const auto& item : items) order.push_back(item->id());
    return std::shared_ptr<TrayMenu>(std::make_shared<Menu>(std::move(order)));
}

Result<std::shared_ptr<TrayIcon>> MemoryTray::create_icon(TrayIconSpec spec) {
    auto state = state_.lock();
    if (state->failing_part == "icon") return make_error("cannot create the status-bar icon");
    // A menu not made by this tray, or no menu at all, leaves the icon with an empty menu order.
    auto menu = std::dynamic_pointer_cast<Menu>(spec.menu);
    state->menu_order = menu ? menu->order : std::vector<std::string>{};
    // A second create_icon replaces every field, so icon_by_id finds only the latest icon's id.
    state->has_icon = true;
    state->icon_id = spec.id;
    state->tooltip = spec.tooltip;
    state->picture = std::move(spec.picture);
    state->on_menu = std::move(spec.on_menu);
    state->on_click = std::move(spec.on_click);
    state->icon = std::make_shared<Icon>(weak_from_this());
    return state->icon;
}

std::shared_ptr<TrayIcon> MemoryTray::icon_by_id(std::string_view id) {
    auto state = state_.lock();
    if (!state->has_icon || state->icon_id != id) return nullptr;
    return state->icon;
}

Result<void> MemoryTray::set_item_text(const std::string& id, std::string_view text) {
    auto state = state_.lock();
    if (state->failing_text_item == id) return make_error("cannot set the text of " + id);
    // An unknown id gets a new entry with an empty id and the given text, because operator[]
    // inserts a default entry.
    state->items[id].text = std::string(text);
    return success();
}

void MemoryTray::set_picture(const RgbaPicture& picture) { state_.lock()->picture = picture; }

std::vector<MemoryTrayItemState> MemoryTray::menu_items() {
    auto state = state_.lock();
    std::vector<MemoryTrayItemState> out;
    if (!state->has_icon) return out;
    // operator[] here inserts a default entry for a menu id that has no stored item.
    for (const auto& id : state->menu_order) out.push_back(state->items[id]);
    return out;
}

std::optional<std::string> MemoryTray::item_text(const std::string& id) {
    auto state = state_.lock();
    auto found = state->items.find(id);
    if (found == state->items.end()) return std::nullopt;
    return found->second.text;
}

bool MemoryTray::has_icon() { return state_.lock()->has_icon; }
std::string MemoryTray::tooltip() { return state_.lock()->tooltip; }
RgbaPicture MemoryTray::picture() { return state_.lock()->picture; }

bool MemoryTray::choose(const std::string& item_id) {
    std::function<void(const std::string&)> handler;
    {
        auto state = state_.lock();
        if (!state->has_icon) return false;
        handler = state->on_menu;
    }
    // The handler is copied and run outside the lock, so it may set texts or pictures. It runs for
    // any id, and true is returned even when the icon was given no handler.
    if (handler) handler(item_id);
    return true;
}

bool MemoryTray::click(TrayIconEvent event) {
    std::function<void(const TrayIconEvent&)> handler;
    {
        auto state = state_.lock();
        if (!state->has_icon) return false;
        handler = state->on_click;
    }
    if (handler) handler(event);
    return true;
}

void MemoryTray::fail_creation_of(std::optional<std::string> part) { state_.lock()->failing_part = std::move(part); }
void MemoryTray::fail_text_of(std::optional<std::string> item_id) {
    state_.lock()->failing_text_item = std::move(item_id);
}

}  // namespace pastorium::platform
