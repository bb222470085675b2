// The program's own arguments, and what a later start in the session that
// hands its arguments over does to the window.
#include "app/start_options.h"
#include "app_fixture.h"

namespace pastorium::app_test {
namespace {

using Strings = std::vector<std::string>;

TEST(StartOptions, AreReadWhereverTheyStandAndOthersAreLeftAlone) {
    struct Case {
        Strings arguments;
        bool hidden, automation;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--hidden"}, true, false},
        {{"--automation"}, false, true},
        {{"--automation", "--hidden"}, true, true},
        {{"--display=:1", "--hidden"}, true, false},
        {{"--hiddenx", "-hidden", "hidden", "--HIDDEN"}, false, false},
    };
    for (const Case& c : cases) {
        auto options = app::read_start_options(c.arguments);
        EXPECT_EQ(options.hidden, c.hidden) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.automation, c.automation) << ::testing::PrintToString(c.arguments);
    }
}

TEST(SecondStart, ShowsTheWindowUnlessItAskedToStartHidden) {
    struct Case {
        const char* name;
        Strings arguments;
        bool shown_before;
        bool shown_after;
    };
    const Case cases[] = {
        {"a plain start shows a hidden window", {}, false, true},
        {"a plain start keeps a shown window up", {}, true, true},
        {"a start at login leaves a hidden window hidden", {"--hidden"}, false, false},
        {"a start at login never puts a shown window away", {"--hidden"}, true, true},
        {"an option beside it changes nothing", {"--automation"}, false, true},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MemoryApp app(temp.path());
        auto window = app.main_window();
        if (!c.shown_before) window->hide();
        window->lose_focus();
        app::on_second_start(app, c.arguments);
        EXPECT_EQ(window->is_visible(), c.shown_after);
        // A window brought up is also focused; one left alone keeps its focus as it was.
        EXPECT_EQ(window->is_focused(), c.arguments.empty() || c.arguments[0] != "--hidden");
    }
}

}  // namespace
}  // namespace pastorium::app_test
