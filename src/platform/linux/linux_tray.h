#pragma once
// The status-bar icon on Linux desktops: a StatusNotifierItem on the session
// bus, its menu exported as com.canonical.dbusmenu, while a
// StatusNotifierWatcher is there; otherwise an icon in the X11 tray. Without
// either host the icon is simply not shown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace pastorium::platform::linux_shell {

// The picture as StatusNotifierItem's IconPixmap wants it: ARGB32 in network byte order.
std::vector<std::uint8_t> argb32_network_order(const RgbaPicture& picture);

// dbusmenu labels take "_" as a mnemonic mark; a plain text doubles it.
std::string escape_mnemonics(const std::string& text);

class LinuxTray : public Tray {
public:
    // On the main thread, after GTK is up.
    LinuxTray();
    ~LinuxTray() override;

    Result<std::shared_ptr<TrayMenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                           bool enabled) override;
    Result<std::shared_ptr<TrayMenu>> create_menu(std::vector<std::shared_ptr<TrayMenuItem>> items) override;
    Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) override;
    std::shared_ptr<TrayIcon> icon_by_id(std::string_view id) override;

    struct Icon;

private:
    std::shared_ptr<Icon> icon_;
};

}  // namespace pastorium::platform::linux_shell
