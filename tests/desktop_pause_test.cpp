// Pause: the deadline, its announcement and the timer that ends a timed pause.
#include "desktop/status_bar.h"
#include "pause_fixture.h"

namespace pastorium::capture_test {
namespace {

TEST_F(PauseTest, TheDeadlineFollowsTheMinutesAndIsAnnounced) {
    struct Case {
        std::int64_t now, minutes, deadline;
    };
    const Case cases[] = {
        {kNow, 0, 0},
        {kNow, -1, kForever},
        {kNow, -5, kForever},
        {kNow, 15, kNow + 900},
        {kNow, 60, kNow + 3600},
        {0, 15, 900},  // a clock before 1970 reads as 0
        {kNow, kForever / 60, kForever},
        {kNow, kForever, kForever},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "minutes " << c.minutes << " at " << c.now);
        clock::set_fixed(c.now);
        app_->clear_events();
        EXPECT_EQ(set_pause(c.minutes), c.deadline);
        EXPECT_EQ(capture_state().pause_deadline.load(), c.deadline);
        EXPECT_EQ(get_pause(), c.deadline);
        EXPECT_EQ(payloads("pause"), std::vector<Json>{Json(c.deadline)});
        set_pause(0);
    }
}

TEST_F(PauseTest, ATimedPauseEndsForReadersAtOnceAndIsAnnouncedASecondLater) {
    EXPECT_EQ(set_pause(15), kNow + 900);
    auto capturing_picture = desktop::tray_icon_image(false);
    ASSERT_TRUE(capturing_picture);
    EXPECT_EQ(pause_item(), "Resume now");

    // A copy made during the pause is never stored.
    copy_text("during the pause");
    pass();
    EXPECT_EQ(item_count(), 0);

    clock::set_fixed(kNow + 900);
    EXPECT_EQ(get_pause(), 0);
    EXPECT_EQ(capture_state().pause_deadline.load(), kNow + 900);
    copy_text("after the pause");
    pass();
    EXPECT_EQ(item_count(), 1);

    ASSERT_TRUE(wait_for_pause_events(0, 1));
    EXPECT_TRUE(eventually([&] { return pause_item() == "Pause until I resume"; }));
    EXPECT_TRUE(eventually([&] { return tray().picture() == *capturing_picture; }));
    // The timer never writes the deadline.
    EXPECT_EQ(capture_state().pause_deadline.load(), kNow + 900);

    // Once run out, the menu's pause item starts a pause until resumed.
    ASSERT_TRUE(tray().choose("pause"));
    EXPECT_EQ(capture_state().pause_deadline.load(), kForever);
}

TEST_F(PauseTest, OnlyTheTimerOfTheCurrentPauseAnnouncesItsEnd) {
    set_pause(15);  // its timer wakes after the second one's
    set_pause(1);
    clock::set_fixed(kNow + 60);
    ASSERT_TRUE(wait_for_pause_events(0, 1));
    // Long enough for the first timer (901 ticks) to wake and find another deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto seen = payloads("pause");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Json(0)), 1);
}

TEST_F(PauseTest, TwoEqualTimedPausesBothAnnounceTheEnd) {
    EXPECT_EQ(set_pause(1), set_pause(1));
    EXPECT_TRUE(wait_for_pause_events(0, 2));
}

// The timer with its real second, where a far deadline's wait in milliseconds
// leaves the signed 64-bit range.
class LongPauseTest : public PauseTest {
protected:
    LongPauseTest() { timer_second_ = std::chrono::milliseconds(1000); }
};

TEST_F(LongPauseTest, AFarTimedPauseIsNeverAnnouncedAsOverEarly) {
    const std::int64_t minutes[] = {
        (kForever - kNow) / 60,  // the farthest timed deadline
        200'000'000'000'000,
        100'000'000'000'000,
    };
    for (std::int64_t m : minutes) {
        SCOPED_TRACE(testing::Message() << "minutes " << m);
        app_->clear_events();
        std::int64_t deadline = set_pause(m);
        ASSERT_EQ(deadline, kNow + 60 * m);
        ASSERT_LT(deadline, kForever);
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        EXPECT_EQ(payloads("pause"), std::vector<Json>{Json(deadline)});
        EXPECT_EQ(get_pause(), deadline);
        EXPECT_EQ(pause_item(), "Resume now");
    }
}

TEST_F(PauseTest, AResumeAndAnOpenPauseStartNoTimer) {
    set_pause(0);
    set_pause(-1);
    set_pause(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only the three announcements of the calls themselves.
    EXPECT_EQ(payloads("pause"), (std::vector<Json>{Json(0), Json(kForever), Json(0)}));
}

TEST_F(PauseTest, BadMinutesAreRefusedAndLeaveThePauseAlone) {
    set_pause(-1);
    for (const char* args : {R"({})", R"({"minutes":"7"})", R"({"minutes":1.5})", R"({"minutes":9223372036854775808})"}) {
        SCOPED_TRACE(args);
        auto answer = dispatch(app_, "set_pause", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.json.find("invalid args `minutes` for command `set_pause`"), std::string::npos) << answer.json;
        EXPECT_EQ(capture_state().pause_deadline.load(), kForever);
    }
}

}  // namespace
}  // namespace pastorium::capture_test
