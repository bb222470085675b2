#include <gtest/gtest.h>

#include "app/window_services.h"
#include "common/i18n_error.h"
#include "app_fixture.h"
#include "desktop/main_window.h"
#include "platform/global_shortcut.h"
#include "platform/memory/memory_platform.h"

namespace pastorium::app_test {
namespace {

using platform::kModifierAlt;
using platform::kModifierControl;
using platform::kModifierShift;
using platform::kModifierSuper;

TEST(ShortcutText, ParsesThePagesTextsAndRefusesTheRest) {
    struct Case {
        std::string text;
        bool parses;
        std::uint8_t modifiers = 0;
        std::string code, keysym;
    };
    const std::vector<Case> cases = {
        {"Control+Backquote", true, kModifierControl, "Backquote", "grave"},
        {"Control+Alt+Shift+KeyK", true, kModifierControl | kModifierAlt | kModifierShift, "KeyK", "k"},
        {"Super+Digit0", true, kModifierSuper, "Digit0", "0"},
        {"Alt+Space", true, kModifierAlt, "Space", "space"},
        {"Control+F24", true, kModifierControl, "F24", "F24"},
        {"F5", true, 0, "F5", "F5"},
        {"Shift+ArrowUp", true, kModifierShift, "ArrowUp", "Up"},
        {"Control+BracketLeft", true, kModifierControl, "BracketLeft", "bracketleft"},
        {"Alt+Numpad7", true, kModifierAlt, "Numpad7", "KP_7"},
        {" ctrl + ALT + keyk ", true, kModifierControl | kModifierAlt, "KeyK", "k"},
        {"Shift+Control+KeyA", true, kModifierControl | kModifierShift, "KeyA", "a"},
        {"Control+", false, 0, "", ""},
        {"", false, 0, "", ""},
        {"Control", false, 0, "", ""},
        {"+KeyK", false, 0, "", ""},
        {"Control++KeyK", false, 0, "", ""},
        {"Control+Control+KeyK", false, 0, "", ""},
        {"Hyper+KeyK", false, 0, "", ""},
        {"Control+KeyAB", false, 0, "", ""},
        {"Control+Key1", false, 0, "", ""},
        {"Control+F0", false, 0, "", ""},
        {"Control+F25", false, 0, "", ""},
        {"Control+F05", false, 0, "", ""},
        {"Control+KeyK+Alt", false, 0, "", ""},
        {"Control+Digit", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        auto keys = platform::parse_shortcut(c.text);
        ASSERT_EQ(keys.has_value(), c.parses);
        if (!keys) continue;
        EXPECT_EQ(keys->modifiers, c.modifiers);
        EXPECT_EQ(keys->code, c.code);
        EXPECT_EQ(keys->keysym, c.keysym);
    }
}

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
        platform::MemoryApp app(temp.path());
        auto window = app.main_window();
        if (!c.visible) window->hide();
        if (c.minimized) window->minimize();
        if (!c.focused) window->lose_focus();
        if (c.elsewhere) window->leave_workspace();
        desktop::toggle_main_window(app);
        EXPECT_EQ(window->is_visible(), c.visible_after);
        EXPECT_EQ(window->is_focused(), c.focused_after);
        EXPECT_FALSE(window->is_visible() && window->is_minimized());
        // Whatever it did, the window the user sees is where the user is.
        if (window->is_visible()) {
            EXPECT_TRUE(window->is_on_current_workspace());
        }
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

// The core on the in-memory shell with its key grabs, the window services wired as in the program.
class WindowCommands : public AppTest {
protected:
    void SetUp() override { start_with_shortcuts(); }

    void start_with_shortcuts(std::optional<std::pair<std::uint8_t, std::string>> held = std::nullopt) {
        app_.reset();
        app_ = std::make_shared<platform::MemoryApp>(data_dir());
        platform_ = platform::register_memory_platform(*app_);
        if (held) platform_.shortcuts->hold_elsewhere(held->first, held->second);
        auto services = quiet_services();
        app::window_start_services(services);
        auto started = app::setup_app(app_, services);
        ASSERT_TRUE(started.ok()) << started.error();
    }
    std::vector<std::string> registered_codes() {
        std::vector<std::string> codes;
        for (const auto& keys : platform_.shortcuts->registered()) codes.push_back(keys.code);
        return codes;
    }
    std::string saved_pref() {
        auto held = db().lock();
        auto read = store::query_pref(*held, "summon_shortcut");
        return read && *read ? **read : "(none)";
    }

    platform::MemoryPlatform platform_;
};

TEST_F(WindowCommands, TheDefaultShortcutIsRegisteredAtStartAndPressesToggle) {
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Backquote");
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"Backquote"});
    auto window = app_->main_window();
    ASSERT_TRUE(window->is_visible() && window->is_focused());

    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl, "Backquote", platform::ShortcutState::released));
    EXPECT_TRUE(window->is_visible());  // a release does nothing
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl, "Backquote"));
    EXPECT_FALSE(window->is_visible());
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl, "Backquote"));
    EXPECT_TRUE(window->is_visible() && window->is_focused());
    EXPECT_TRUE(diagnostics_.size() == 1 && diagnostics_[0].rfind("[build]", 0) == 0) << diagnostics_.size();
}

TEST_F(WindowCommands, SettingAShortcutReplacesTheOldOneAndIsSaved) {
    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyK"});
    EXPECT_FALSE(platform_.shortcuts->press(kModifierControl, "Backquote"));
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl | kModifierAlt, "KeyK"));
    EXPECT_FALSE(app_->main_window()->is_visible());
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Alt+KeyK");
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");

    // The next start registers the saved text.
    start_with_shortcuts();
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyK"});
}

TEST_F(WindowCommands, AnUnparsableTextKeepsTheOldShortcut) {
    ASSERT_EQ(ok("set_summon_shortcut", R"({"spec":"Alt+KeyQ"})"), nullptr);
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":"Control+"})"),
              R"(i18n:{"key":"error.summon.invalid","vars":{"shortcut":"Control+"}})");
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyQ"});
    EXPECT_EQ(saved_pref(), "Alt+KeyQ");
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":7})"),
              "invalid args `spec` for command `set_summon_shortcut`: invalid type: integer `7`, expected a string");
}

TEST_F(WindowCommands, ATakenShortcutKeepsThePreviousOneWorkingAndTheSavedTextAlone) {
    ASSERT_EQ(ok("set_summon_shortcut", R"({"spec":"Alt+KeyQ"})"), nullptr);
    platform_.shortcuts->hold_elsewhere(kModifierSuper, "KeyL");
    auto refusal = rejected("set_summon_shortcut", R"({"spec":"Super+KeyL"})");
    EXPECT_EQ(refusal, make_i18n_error(
                           "error.summon.taken",
                           {{"error", "Unable to register hotkey: KeyL is held by another client"},
                            {"shortcut", "Super+KeyL"}}));
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyQ"});
    EXPECT_EQ(ok("get_summon_shortcut"), "Alt+KeyQ");
    EXPECT_TRUE(platform_.shortcuts->press(kModifierAlt, "KeyQ"));
    EXPECT_FALSE(app_->main_window()->is_visible());

    // A later choice that can be had still replaces it.
    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Super+KeyM"})"), nullptr);
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyM"});
}

TEST_F(WindowCommands, ASavedShortcutTakenAtStartIsReportedOnceAndKept) {
    ASSERT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);
    diagnostics_.clear();
    start_with_shortcuts(std::pair<std::uint8_t, std::string>{kModifierControl | kModifierAlt, "KeyK"});
    std::vector<std::string> summon_lines;
    for (const auto& line : diagnostics_)
        if (line.rfind("summon shortcut: ", 0) == 0) summon_lines.push_back(line);
    ASSERT_EQ(summon_lines.size(), 1u);
    std::string error = make_i18n_error(
        "error.summon.taken",
        {{"error", "Unable to register hotkey: KeyK is held by another client"}, {"shortcut", "Control+Alt+KeyK"}});
    EXPECT_EQ(summon_lines[0], "summon shortcut: " + error + "\n");
    std::vector<platform::EmittedEvent> failures;
    for (const auto& event : app_->events())
        if (event.name == "summon-failed") failures.push_back(event);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].payload, error);
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");
    EXPECT_TRUE(registered_codes().empty());
}

TEST_F(WindowCommands, HideWindowHidesAndIsQuietWhenHidden) {
    EXPECT_EQ(ok("hide_window"), nullptr);
    EXPECT_FALSE(app_->main_window()->is_visible());
    EXPECT_EQ(ok("hide_window"), nullptr);
    EXPECT_FALSE(app_->main_window()->is_visible());
}

TEST_F(WindowCommands, APoisonedLockReadsTheDefaultAndRefusesTheSave) {
    poison(db());
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Backquote");
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":"Alt+KeyQ"})"), "poisoned lock: another task failed inside");
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyQ"});  // registered before the lock was taken
}

}  // namespace
}  // namespace pastorium::app_test
