// The status-bar icon with its menu: its picture and pause item follow the
// pause, its texts come from the page, its items and clicks.
#include "desktop/status_bar.h"
#include "pause_fixture.h"
#include "platform/page_protocol.h"

namespace pastorium::capture_test {
namespace {

using platform::MouseButton;
using platform::TrayIconEvent;
using Kind = TrayIconEvent::Kind;

struct PixelCounts {
    std::size_t opaque = 0, transparent = 0, other = 0, off_colour = 0;
};

// Alpha of `opaque_alpha` counts as opaque; colour must be the picture's own mauve.
PixelCounts count_pixels(const platform::RgbaPicture& picture, std::uint8_t opaque_alpha) {
    PixelCounts counts;
    // The loop steps four bytes per RGBA pixel. The `at + 3 < size` test never reads past a
    // trailing partial pixel.
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
        std::uint8_t alpha = picture.rgba[at + 3];
        // Fully transparent pixels are counted but their colour is not checked.
        if (alpha == 0) {
            ++counts.transparent;
            continue;
        }
        if (alpha == opaque_alpha)
            ++counts.opaque;
        else
            ++counts.other;
        // Every non-transparent pixel must be exactly 192, 143, 176, so dimming may change alpha
        // only.
        if (picture.rgba[at] != 192 || picture.rgba[at + 1] != 143 || picture.rgba[at + 2] != 176) ++counts.off_colour;
    }
    return counts;
}

// The capturing icon is a 32×32 RGBA picture whose pixels are all either fully opaque or fully
// transparent, in one colour. An open pause lowers every opaque alpha to 102 and leaves the same
// pixels transparent; resuming restores the exact original picture.
TEST_F(PauseTest, AnOpenPauseDimsTheIconAndSwapsThePauseItemUntilResumed) {
    auto capturing = tray().picture();
    ASSERT_EQ(capturing.width, 32u);
    ASSERT_EQ(capturing.height, 32u);
    ASSERT_EQ(capturing.rgba.size(), 32u * 32u * 4u);
    auto full = count_pixels(capturing, 255);
    EXPECT_GT(full.opaque, 0u);
    EXPECT_GT(full.transparent, 0u);
    EXPECT_EQ(full.other, 0u);
    EXPECT_EQ(full.off_colour, 0u);
    EXPECT_EQ(pause_item(), "Pause until I resume");

    set_pause(-1);
    auto dimmed = tray().picture();
    // 102 is 255 × 2 / 5, the dimmed alpha of a fully opaque pixel.
    auto counts = count_pixels(dimmed, 102);
    EXPECT_EQ(counts.opaque, full.opaque);
    EXPECT_EQ(counts.transparent, full.transparent);
    EXPECT_EQ(counts.other, 0u);
    EXPECT_EQ(counts.off_colour, 0u);
    EXPECT_EQ(pause_item(), "Resume now");

    set_pause(0);
    EXPECT_EQ(tray().picture(), capturing);
    EXPECT_EQ(pause_item(), "Pause until I resume");
}

// While capturing, the pause item starts an open pause (kForever). During any pause, open or
// timed, it resumes and writes 0.
TEST_F(PauseTest, ThePauseItemPausesWhileCapturingAndResumesAnyPause) {
    ASSERT_TRUE(tray().choose("pause"));
    EXPECT_EQ(get_pause(), kForever);
    ASSERT_TRUE(tray().choose("pause"));
    EXPECT_EQ(get_pause(), 0);

    set_pause(15);
    ASSERT_TRUE(tray().choose("pause"));
    EXPECT_EQ(capture_state().pause_deadline.load(), 0);  // resumed, not made open-ended
    EXPECT_EQ(payloads("pause").back(), Json(0));
}

// The menu has exactly three enabled items, in the order show, pause, quit. The resume text is not
// an item: it is held in TrayLabels for the pause item to show while paused.
TEST_F(PauseTest, TheMenuIsBuiltInOrderWithTheBuiltInTexts) {
    auto items = tray().menu_items();
    ASSERT_EQ(items.size(), 3u);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& item : items) {
        got.emplace_back(item.id, item.text);
        EXPECT_TRUE(item.enabled);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"show", "Show Pastorium"}, {"pause", "Pause until I resume"}, {"quit", "Quit"}}));
    EXPECT_EQ(tray().tooltip(), "Pastorium");
    auto labels = app_->state<desktop::TrayLabels>();
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->labels.lock()->resume_label, "Resume now");
}

// After set_tray_labels, the pause item shows the new resume text while paused and the new pause
// text once resumed.
TEST_F(PauseTest, NewLabelsReplaceTheMenuTextsAndFitThePause) {
    set_pause(-1);
    auto answer = dispatch(app_, "set_tray_labels",
                           R"({"show":"إظهار","quit":"إنهاء","pause":"إيقاف مؤقت","resume":"استئناف"})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(tray().item_text("show"), "إظهار");
    EXPECT_EQ(tray().item_text("quit"), "إنهاء");
    EXPECT_EQ(pause_item(), "استئناف");
    set_pause(0);
    EXPECT_EQ(pause_item(), "إيقاف مؤقت");
}

// When one item's text cannot be set, the call fails naming that item. The pause and resume texts
// stay the built-in ones.
TEST_F(PauseTest, ALabelThatCannotBeSetIsAnsweredAndTheStoredTextsStay) {
    for (const char* failing : {"show", "quit"}) {
        SCOPED_TRACE(failing);
        tray().fail_text_of(failing);
        auto answer = dispatch(app_, "set_tray_labels", R"({"show":"S","quit":"Q","pause":"P","resume":"R"})");
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, Json("cannot set the text of " + std::string(failing)).dump());
        // The failure is cleared before the next round, so each round tests only its own failing
        // item.
        tray().fail_text_of(std::nullopt);
        set_pause(-1);
        EXPECT_EQ(pause_item(), "Resume now");
        set_pause(0);
        EXPECT_EQ(pause_item(), "Pause until I resume");
    }
    // The show item took its text before the quit item failed.
    EXPECT_EQ(tray().item_text("show"), "S");
}

// A poisoned label lock still lets the call succeed and the show item take its text. The pause
// item keeps its built-in text because the new pause and resume texts could not be stored.
TEST_F(PauseTest, APoisonedLabelLockKeepsTheTextsAndLeavesThePauseItemAlone) {
    poison(app_->state<desktop::TrayLabels>()->labels);
    auto answer = dispatch(app_, "set_tray_labels", R"({"show":"S","quit":"Q","pause":"P","resume":"R"})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(tray().item_text("show"), "S");
    set_pause(-1);
    EXPECT_EQ(pause_item(), "Pause until I resume");
    // The picture still follows the pause.
    EXPECT_EQ(count_pixels(tray().picture(), 102).other, 0u);
}

// The window's line and button, should it stop loading the page, come with the menu's texts.
TEST_F(PauseTest, TheWindowsOwnTextsAndDirectionComeWithTheMenusTexts) {
    using platform::StoppedPageTexts;
    // right_to_left is three-valued: "rtl" gives true, "ltr" false, and an absent direction
    // nullopt. A missing reload keeps the previous text. An unknown direction or a non-text line
    // refuses the whole call.
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        StoppedPageTexts kept;
    };
    const StoppedPageTexts english{"The history view stopped.", "Load it again", std::nullopt};
    const Case cases[] = {
        {"Arabic", R"({"show":"S","quit":"Q","pause":"P","resume":"R","stopped":"توقف","reload":"إعادة","direction":"rtl"})",
         true, {"توقف", "إعادة", true}},
        {"left to right", R"({"show":"S","quit":"Q","pause":"P","resume":"R","stopped":"Arrêté","reload":"Recharger","direction":"ltr"})",
         true, {"Arrêté", "Recharger", false}},
        {"the menu's texts only", R"({"show":"S","quit":"Q","pause":"P","resume":"R"})", true, english},
        {"the line only", R"({"show":"S","quit":"Q","pause":"P","resume":"R","stopped":"Stopped"})", true,
         {"Stopped", "Load it again", std::nullopt}},
        {"a direction that is none", R"({"show":"T","quit":"Q","pause":"P","resume":"R","stopped":"X","direction":"up"})",
         false, english},
        {"a line that is no text", R"({"show":"T","quit":"Q","pause":"P","resume":"R","stopped":7})", false, english},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row registers a new StoppedPageLabels primed with the English texts, so every row
        // starts from the same texts.
        auto stopped_page = std::make_shared<platform::StoppedPageLabels>();
        *stopped_page->texts.lock() = english;
        app_->states().manage(stopped_page);
        auto show_before = tray().item_text("show");
        auto answer = dispatch(app_, "set_tray_labels", c.args);
        EXPECT_EQ(answer.ok, c.ok) << answer.json;
        auto kept = *stopped_page->texts.lock();
        EXPECT_EQ(kept.line, c.kept.line);
        EXPECT_EQ(kept.reload, c.kept.reload);
        EXPECT_EQ(kept.right_to_left, c.kept.right_to_left);
        // A refused call changes no text at all, the menu's included.
        EXPECT_EQ(tray().item_text("show"), c.ok ? std::optional<std::string>("S") : show_before);
    }
    // The refusal names the argument and lists the two accepted directions.
    auto refused = dispatch(app_, "set_tray_labels", R"({"show":"S","quit":"Q","pause":"P","resume":"R","direction":"up"})");
    EXPECT_EQ(Json::parse(refused.json),
              "invalid args `direction` for command `set_tray_labels`: expected \"ltr\" or \"rtl\", not \"up\"");
}

TEST_F(PauseTest, OnlyALeftReleaseOnTheIconTogglesTheWindow) {
    struct Case {
        TrayIconEvent event;
        bool toggles;
    };
    // Only a left-button release toggles the window. Presses, other buttons, double clicks and
    // pointer enter, move and leave do nothing.
    const Case cases[] = {
        {{Kind::release, MouseButton::left}, true},    {{Kind::press, MouseButton::left}, false},
        {{Kind::release, MouseButton::right}, false},  {{Kind::release, MouseButton::middle}, false},
        {{Kind::double_click, MouseButton::left}, false}, {{Kind::enter, MouseButton::left}, false},
        {{Kind::move, MouseButton::left}, false},      {{Kind::leave, MouseButton::left}, false},
    };
    for (const Case& c : cases) {
        // Kind × 10 + button gives each row a number that tells the rows apart in a failure.
        SCOPED_TRACE(static_cast<int>(c.event.kind) * 10 + static_cast<int>(c.event.button));
        // Focusing first makes the window visible and in front, so a toggle hides it and a
        // non-toggle leaves it visible.
        main_window().focus();
        ASSERT_TRUE(tray().click(c.event));
        EXPECT_EQ(main_window().is_visible(), !c.toggles);
    }
    // A second left click brings the window back.
    ASSERT_TRUE(tray().click({Kind::release, MouseButton::left}));
    ASSERT_TRUE(tray().click({Kind::release, MouseButton::left}));
    EXPECT_TRUE(main_window().is_visible());
    EXPECT_TRUE(main_window().is_focused());
}

// Unlike a toggle, "show" brings the window up in every state: visible, restored, on the current
// workspace and focused. A second choice leaves it there.
TEST_F(PauseTest, TheShowItemOnlyBringsTheWindowUpQuitExitsWithZeroAndOtherIdsDoNothing) {
    struct Case {
        const char* name;
        std::function<void(platform::MemoryWindow&)> arrange;
    };
    const Case cases[] = {
        {"shown and focused", [](platform::MemoryWindow& w) { w.focus(); }},
        {"behind another window", [](platform::MemoryWindow& w) { w.focus(), w.lose_focus(); }},
        {"minimized", [](platform::MemoryWindow& w) { w.minimize(); }},
        {"hidden", [](platform::MemoryWindow& w) { w.hide(); }},
        {"shown and focused on another workspace", [](platform::MemoryWindow& w) { w.focus(), w.leave_workspace(); }},
        {"minimized on another workspace", [](platform::MemoryWindow& w) { w.minimize(), w.leave_workspace(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(main_window());
        // Twice: a second choice must not put the window away either.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(tray().choose("show"));
            EXPECT_TRUE(main_window().is_visible());
            EXPECT_TRUE(main_window().is_on_current_workspace());
            EXPECT_FALSE(main_window().is_minimized());
            EXPECT_TRUE(main_window().is_focused());
        }
    }

    // An unknown id is accepted but changes nothing: no exit code and no pause. Quit sets exit
    // code 0.
    ASSERT_TRUE(tray().choose("unknown"));
    EXPECT_EQ(app_->exit_code(), std::nullopt);
    EXPECT_EQ(get_pause(), 0);
    ASSERT_TRUE(tray().choose("quit"));
    EXPECT_EQ(app_->exit_code(), 0);
}

class TrayBuildTest : public CaptureTest {};

TEST_F(TrayBuildTest, APartThatCannotBeCreatedStopsSetupWithItsError) {
    // For each part whose creation is made to fail, setup fails with a "cannot create" error and
    // no icon is left behind.
    for (const char* part : {"item:show", "item:pause", "item:quit", "menu", "icon"}) {
        SCOPED_TRACE(part);
        replace_shell();
        platform_ = platform::register_memory_platform(*app_);
        platform_.tray->fail_creation_of(std::string(part));
        auto services = quiet_services();
        app::status_bar_start_services(services);
        auto started = app::setup_app(app_, services);
        ASSERT_FALSE(started.ok());
        EXPECT_NE(started.error().find("cannot create"), std::string::npos) << started.error();
        EXPECT_FALSE(platform_.tray->has_icon());
    }
}

// The new alpha is alpha × 2 / 5 rounded down: 255 to 102, 128 to 51 (51.2), 1 to 0 (0.4), and 0
// stays 0. RGB bytes are unchanged.
TEST(TrayPicture, DimmingTakesTwoFifthsOfAlphaRoundedDownAndKeepsColours) {
    platform::RgbaPicture picture{{10, 20, 30, 255, 1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 1}, 4, 1};
    desktop::dim_picture(picture);
    EXPECT_EQ(picture.rgba, (Bytes{10, 20, 30, 102, 1, 2, 3, 0, 4, 5, 6, 51, 7, 8, 9, 0}));
}

TEST(TrayPicture, BytesThatAreNoPngDecodeToNothing) {
    // Bytes that are not a PNG, and empty input, both decode to nothing.
    EXPECT_FALSE(desktop::decode_png_rgba(bytes_of("not a picture")));
    EXPECT_FALSE(desktop::decode_png_rgba({}));
}

}  // namespace
}  // namespace pastorium::capture_test
