// The window "main": one toggle brings it up or puts it away, and closing only hides it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "desktop/main_window.h"

namespace pastorium::app_test {
namespace {

TEST(MainWindow, ToggleHidesOnlyAVisibleUnminimizedFocusedWindow) {
    struct Case {
        const char* name;
        bool visible, minimized, focused;
        bool visible_after, focused_after;
    };
    const std::vector<Case> cases = {
        {"in front", true, false, true, false, false},
        {"behind another window", true, false, false, true, true},
        {"minimized", true, true, false, true, true},
        {"hidden", false, false, false, true, true},
        {"hidden while minimized", false, true, false, true, true},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MemoryApp app(temp.path());
        auto window = app.main_window();
        if (!c.visible) window->hide();
        if (c.minimized) window->minimize();
        if (!c.focused) window->lose_focus();
        desktop::toggle_main_window(app);
        EXPECT_EQ(window->is_visible(), c.visible_after);
        EXPECT_EQ(window->is_focused(), c.focused_after);
        EXPECT_FALSE(window->is_visible() && window->is_minimized());
    }
}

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
