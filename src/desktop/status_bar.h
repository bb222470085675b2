#pragma once
// The status-bar icon with its show / pause / quit menu, whose pause item and
// picture follow the pause.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/guarded.h"
#include "common/product.h"
#include "common/result.h"
#include "platform/app_handle.h"
#include "platform/tray.h"

namespace pastorium::desktop {

inline constexpr const char* kTrayIconId = "main";
inline constexpr std::string_view kTrayTooltip = product::kName;
// The menu's item ids, as the menu is built and as choices come back.
inline constexpr const char* kTrayShowItem = "show";
inline constexpr const char* kTrayPauseItem = "pause";
inline constexpr const char* kTrayQuitItem = "quit";

struct PauseLabels {
    std::string pause_label;   // on the pause item while capturing
    std::string resume_label;  // on it while paused
};

// The menu's state for the whole run, registered by build_tray.
struct TrayLabels {
    std::shared_ptr<platform::TrayMenuItem> show_item;
    std::shared_ptr<platform::TrayMenuItem> pause_item;
    std::shared_ptr<platform::TrayMenuItem> quit_item;
    Guarded<PauseLabels> labels;
};

// The built-in status-bar picture as RGBA, its alpha dimmed to 2/5 while paused;
// none when it cannot be decoded.
std::optional<platform::RgbaPicture> tray_icon_image(bool paused);
// alpha x 2 / 5 (rounded down) of every pixel; colours untouched.
void dim_picture(platform::RgbaPicture& picture);
std::optional<platform::RgbaPicture> decode_png_rgba(std::span<const std::uint8_t> png);

// The menu's texts: at start in the built-in language, then in the page's.
struct TrayTexts {
    std::string show;
    std::string pause;
    std::string quit;
    std::string resume;
};

// Builds the menu and the icon and registers TrayLabels; the first failure is answered.
Result<void> build_tray(const platform::AppHandlePtr& app, const TrayTexts& texts);

// Brings the pause item's text and the icon's picture in line with the pause.
void refresh_tray(platform::AppHandle& app);

// Replaces the four texts; fails with the shell's text when the show or quit
// item's text cannot be set.
Result<void> set_tray_labels(platform::AppHandle& app, TrayLabels& labels, const TrayTexts& texts);

void on_tray_menu(const platform::AppHandlePtr& app, const std::string& item_id);
void on_tray_click(platform::AppHandle& app, const platform::TrayIconEvent& event);

}  // namespace pastorium::desktop
