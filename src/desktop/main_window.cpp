#include "desktop/main_window.h"

namespace pastorium::desktop {

std::shared_ptr<platform::Window> main_window(platform::AppHandle& app) { return app.window(std::string(platform::kMainWindowLabel)); }

void toggle_main_window(platform::AppHandle& app) {
    auto window = main_window(app);
    if (!window) return;
    // The shell is asked every time: the desktop changes these behind the program's back.
    // A window on another workspace is out of the user's sight, however it stands there.
    if (window->is_visible() && window->is_on_current_workspace() && !window->is_minimized() &&
        window->is_focused()) {
        window->hide();
        return;
    }
    show_main_window(app);
}

void show_main_window(platform::AppHandle& app) {
    auto window = main_window(app);
    if (!window) return;
    window->move_to_current_workspace();
    window->unminimize();
    window->show();
    window->focus();
}

void hide_main_window(platform::AppHandle& app) {
    if (auto window = main_window(app)) window->hide();
}

void on_window_event(platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::close_requested) return;
    // The program lives on in the status bar; the window only goes out of sight.
    event.refuse_close = true;
    window.hide();
}

}  // namespace pastorium::desktop
