#include "desktop/main_window.h"

namespace pastorium::desktop {

void toggle_main_window(platform::AppHandle& app) {
    auto window = app.window(kMainWindowLabel);
    if (!window) return;
    if (window->is_visible() && !window->is_minimized() && window->is_focused()) {
        window->hide();
        return;
    }
    window->unminimize();
    window->show();
    window->focus();
}

}  // namespace pastorium::desktop
