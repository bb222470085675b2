// The window "main": one toggle brings it up or puts it away, and closing only hides it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "desktop/main_window.h"

namespace pastorium::app_test {
namespace {

// Each row gives the start state (visible, minimized, focused, on another workspace) and what
// toggle_main_window must leave. Only the "in front" row, visible and focused on the workspace in
// use, is hidden. Every other row must end shown and focused.
TEST(MainWindow, ToggleHidesOnlyAFocusedWindowShownOnTheWorkspaceInUse) {
    struct Case {
        const char* name;
        bool visible, minimized, focused, elsewhere;
        bool visible_after, focused_after;
    };
    const std::vector<Case> cases = {
        {"in front", true, false, true, false, false, false},
        {"behind another window", true, false, false, false, true, true},
        {"minimized", true, true, false, false, true, true},
        {"hidden", false, false, false, false, true, true},
        {"hidden while minimized", false, true, false, false, true, true},
        {"in front on another workspace", true, false, true, true, true, true},
        {"behind another window on another workspace", true, false, false, true, true, true},
        {"minimized on another workspace", true, true, false, true, true, true},
        {"hidden on another workspace", false, false, false, true, true, true},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh MemoryApp per row keeps one row's window state out of the next; only the folder
        // is shared.
        platform::MemoryApp app(temp.path());
        auto window = app.main_window();
        // The flags are applied in this fixed order, so "hidden while minimized" hides first and
        // then minimizes.
        if (!c.visible) window->hide();
        if (c.minimized) window->minimize();
        if (!c.focused) window->lose_focus();
        if (c.elsewhere) window->leave_workspace();
        desktop::toggle_main_window(app);
        EXPECT_EQ(window->is_visible(), c.visible_after);
        EXPECT_EQ(window->is_focused(), c.focused_after);
        // Bringing the window up also restores it, so no row may end visible and still minimized.
        EXPECT_FALSE(window->is_visible() && window->is_minimized());
        // Whatever it did, the window the user sees is where the user is.
        if (window->is_visible()) {
            EXPECT_TRUE(window->is_on_current_workspace());
        }
    }
}

// A default WindowEvent is not a close request, so it leaves refuse_close false and the window
// shown. A close_requested event sets refuse_close and hides the window instead, so closing never
// ends the window.
TEST(MainWindow, ACloseRequestIsRefusedAndHides) {
    platform::MemoryWindow window("main");
    platform::WindowEvent moved;
    desktop::on_window_event(window, moved);
    EXPECT_FALSE(moved.refuse_close);
    EXPECT_TRUE(window.is_visible());

    platform::WindowEvent close{platform::WindowEvent::Kind::close_requested};
    desktop::on_window_event(window, close);
    EXPECT_TRUE(close.refuse_close);
    EXPECT_FALSE(window.is_visible());
}

}  // namespace
}  // namespace pastorium::app_test
