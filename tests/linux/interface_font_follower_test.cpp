// The follower on a main loop of the test's own: no X server, fontconfig as installed.
#include "platform/linux/interface_font_follower.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installed_family.h"

namespace pastorium::platform::linux_shell {
namespace {

using std::chrono::milliseconds;

const std::string kMissing = "Pastorium No Such Family 11";
const std::string kAlsoMissing = "Pastorium Nor This One 11";

class Follower : public ::testing::Test {
protected:
    void SetUp() override {
        installed_ = an_installed_family() + " 11";
        ASSERT_NE(installed_, " 11") << "no font installed";
    }
    void TearDown() override {
        follower_.reset();
        g_main_context_unref(context_);
    }

    InterfaceFontFollower& follower(milliseconds settle = milliseconds(0)) {
        follower_ = std::make_unique<InterfaceFontFollower>(
            [this] {
                ++read_;
                return font_name_;
            },
            [this](const RootFontClasses& classes) { sent_.push_back(classes); }, settle, context_);
        return *follower_;
    }

    // Runs the loop until `read_` reaches `reads`: until that many look-ups were made.
    void run_until_read(int reads) {
        bool gave_up = false;
        GSource* limit = g_timeout_source_new_seconds(20);
        g_source_set_callback(
            limit,
            +[](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &gave_up, nullptr);
        g_source_attach(limit, context_);
        while (read_ < reads && !gave_up) g_main_context_iteration(context_, TRUE);
        g_source_destroy(limit);
        g_source_unref(limit);
        ASSERT_FALSE(gave_up) << "no look-up came";
    }

    // Dispatches whatever is ready, without waiting.
    void run_what_is_ready() {
        while (g_main_context_iteration(context_, FALSE)) {
        }
    }

    static RootFontClasses interface_font(bool found) {
        return {.without_windows_fonts = !windows_fonts_installed(), .without_interface_font = !found};
    }

    GMainContext* context_ = g_main_context_new();
    std::string installed_;
    std::string font_name_;
    int read_ = 0;
    std::vector<RootFontClasses> sent_;
    std::unique_ptr<InterfaceFontFollower> follower_;
};

TEST_F(Follower, ChangesInOneTurnGiveOneLookUpOfTheLastFont) {
    // The last one wins whichever way round: the look-up reads the font in force when it runs.
    for (bool last_installed : {true, false}) {
        auto& following = follower();
        read_ = 0;
        sent_.clear();
        for (int i = 0; i < 50; ++i) {
            font_name_ = (i % 2 == 0) == last_installed ? kMissing : installed_;
            following.changed();
        }
        run_until_read(1);
        run_what_is_ready();
        EXPECT_EQ(read_, 1);
        EXPECT_EQ(sent_, std::vector<RootFontClasses>{interface_font(last_installed)});
    }
}

TEST_F(Follower, ChangesWithinTheSettleGiveOneLookUp) {
    auto& following = follower(milliseconds(1000));
    font_name_ = kMissing;
    following.changed();
    // A turn of the loop while the look-up waits: the changes then join it.
    run_what_is_ready();
    font_name_ = installed_;
    following.changed();
    run_what_is_ready();
    following.changed();
    run_until_read(1);
    run_what_is_ready();
    EXPECT_EQ(read_, 1);
    EXPECT_EQ(sent_, std::vector<RootFontClasses>{interface_font(true)});
}

// A change after a look-up is looked up in turn, and sent only where the classes differ.
TEST_F(Follower, AChangeAfterALookUpIsLookedUpToo) {
    struct Case {
        std::string then;
        std::vector<RootFontClasses> sent;
    };
    const Case cases[] = {
        {installed_, {interface_font(false), interface_font(true)}},
        {kAlsoMissing, {interface_font(false)}},
    };
    for (const auto& c : cases) {
        auto& following = follower();
        read_ = 0;
        sent_.clear();
        font_name_ = kMissing;
        following.changed();
        run_until_read(1);
        font_name_ = c.then;
        following.changed();
        run_until_read(2);
        EXPECT_EQ(sent_, c.sent) << c.then;
    }
}

TEST_F(Follower, OneGoneBeforeItsLookUpLooksNothingUp) {
    font_name_ = kMissing;
    follower().changed();
    follower_.reset();
    run_what_is_ready();
    EXPECT_EQ(read_, 0);
    EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
