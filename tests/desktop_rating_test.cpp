// The rating prompt: the reading rules of its preferences, counting put-backs
// by UTC day, the decision with its thresholds, version rule and window.
#include "capture_fixture.h"
#include "common/version.h"
#include "desktop/rating.h"

namespace pastorium::capture_test {
namespace {

using desktop::RatingState;

constexpr std::int64_t kDay = 86'400;
// Integer division rounds 1,750,000,000 down to a multiple of 86,400: 20254 × 86,400 =
// 1,749,945,600, so day index kStart / kDay is 20254.
constexpr std::int64_t kStart = 1'750'000'000 / kDay * kDay;  // a UTC midnight

struct NumberCase {
    std::string text;
    std::optional<std::int64_t> value;
};

// Only an optional single sign followed by decimal digits that fit int64 is read. INT64_MAX + 1,
// empty text, a lone or doubled sign, surrounding spaces, hex and exponents all give nullopt.
TEST(RatingPrefNumber, ReadsOnlyPlainSignedDecimals) {
    const NumberCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-4", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"4x", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::parse_pref_number(c.text), c.value) << "'" << c.text << "'";
}

class Rating : public CaptureTest {
protected:
    void SetUp() override { start_capture(by_hand()); }
    void TearDown() override {
        // Tests force the store-build answer; resetting it here keeps a forced value from reaching
        // the next test.
        desktop::set_store_build_answer_for_tests(std::nullopt);
        CaptureTest::TearDown();
    }
    void set_pref(const std::string& key, const std::string& value) {
        // Each helper holds the database lock for just one read or write, so the code under test
        // can take it in between.
        auto held = db().lock();
        ASSERT_TRUE(store::write_pref(*held, key, value).ok());
    }
    RatingState stored() {
        auto held = db().lock();
        return desktop::load_rating_state(*held);
    }
    void save(const RatingState& state) {
        auto held = db().lock();
        ASSERT_TRUE(desktop::save_rating_state(state, *held).ok());
    }
    void put_back_at(std::int64_t when) {
        // The clock is fixed first because count_put_back takes the UTC day from the current time.
        clock::set_fixed(when);
        desktop::count_put_back(db());
    }
    // A state that asks in a store build unless a test changes one field.
    RatingState ready() {
        RatingState state;
        state.put_backs = 20;
        state.days = 5;
        state.last_day = kStart / kDay;
        return state;
    }
    Json moment() { return ok("rating_moment"); }
};

TEST_F(Rating, ReadsStoredTextsByTheReadingRules) {
    // The leading space makes " 7" unreadable, so put_backs falls back to 0; "oops" likewise gives
    // last_day 0.
    set_pref("rating.put_backs", " 7");
    set_pref("rating.days", "+3");
    set_pref("rating.last_day", "oops");
    // Asked times are split on commas and each piece is trimmed of spaces; unreadable or empty
    // pieces are dropped, giving 100, 200, -5. The version is kept as stored, spaces included.
    set_pref("rating.asked", " 100 , x,200 ,,-5");
    set_pref("rating.version", " 0.3.5 ");
    auto state = stored();
    EXPECT_EQ(state.put_backs, 0);
    EXPECT_EQ(state.days, 3);
    EXPECT_EQ(state.last_day, 0);
    EXPECT_EQ(state.asked, (std::vector<std::int64_t>{100, 200, -5}));
    EXPECT_EQ(state.asked_version, " 0.3.5 ");
}

TEST_F(Rating, AbsentPreferencesReadAsAFreshStateAndSaveRoundTrips) {
    auto fresh = stored();
    EXPECT_EQ(fresh.put_backs, 0);
    EXPECT_TRUE(fresh.asked.empty());
    EXPECT_EQ(fresh.asked_version, "");

    // Field order as saved below: put_backs 3, days 2, last_day 20000, asked {5, 6}, version
    // "0.3.6".
    RatingState state{3, 2, 20000, {5, 6}, "0.3.6"};
    save(state);
    auto rows = RawDb(db_path()).rows("SELECT key, value FROM prefs WHERE key LIKE 'rating.%' ORDER BY key");
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"rating.asked", "5,6"},
                                                             {"rating.days", "2"},
                                                             {"rating.last_day", "20000"},
                                                             {"rating.put_backs", "3"},
                                                             {"rating.version", "0.3.6"}}));
    // An empty asked list is still written, as an empty value rather than a missing row.
    save(RatingState{});
    EXPECT_EQ(RawDb(db_path()).rows("SELECT value FROM prefs WHERE key = 'rating.asked'")[0][0], "");
}

TEST_F(Rating, CountsOneDayPerUtcDay) {
    // Days are counted by day index (time / 86,400) against last_day. 23:59 is day 20254 and both
    // later put-backs are day 20255, so three put-backs count two days and last_day is 20255.
    put_back_at(kStart + kDay - 60);  // 23:59
    put_back_at(kStart + kDay + 60);  // 00:01 the next day
    put_back_at(kStart + kDay + 3600);
    auto state = stored();
    EXPECT_EQ(state.put_backs, 3);
    EXPECT_EQ(state.days, 2);
    EXPECT_EQ(state.last_day, kStart / kDay + 1);
}

TEST_F(Rating, TwentyFivePutBacksOnOneDayAreOneDayAndNoAsk) {
    desktop::set_store_build_answer_for_tests(true);
    for (int i = 0; i < 25; ++i) put_back_at(kStart + i * 60);
    EXPECT_EQ(stored().days, 1);
    EXPECT_EQ(moment(), false);
}

// At time 0 the day index is 0, equal to a fresh last_day of 0, so no new day is seen.
TEST_F(Rating, AClockBefore1970CountsPutBacksButNoDayWhileLastDayIsZero) {
    put_back_at(0);
    put_back_at(0);
    auto state = stored();
    EXPECT_EQ(state.put_backs, 2);
    EXPECT_EQ(state.days, 0);
    EXPECT_EQ(state.last_day, 0);
}

// When the lock is poisoned the put-back is dropped and no rating row is written.
TEST_F(Rating, APoisonedLockCountsNothing) {
    poison(db());
    desktop::count_put_back(db());
    EXPECT_EQ(RawDb(db_path()).integer("SELECT count(*) FROM prefs WHERE key LIKE 'rating.%'"), 0);
}

// Only the successful copy and paste count. An unknown id or missing arguments add nothing, so two
// put-backs fall on one day.
TEST_F(Rating, CopyAndPasteCountOnlyWhenTheyPutACopyBack) {
    clock::set_fixed(kStart);
    auto id = insert(Copy("text", "hello"));
    auto args = "{\"id\":" + std::to_string(id) + "}";
    ok("copy_item", args);
    ok("paste_item", args);
    EXPECT_FALSE(call("copy_item", "{\"id\":999}").ok);
    EXPECT_FALSE(call("paste_item", "{\"id\":999}").ok);
    EXPECT_FALSE(call("copy_item", "{}").ok);
    auto state = stored();
    EXPECT_EQ(state.put_backs, 2);
    EXPECT_EQ(state.days, 1);
}

TEST_F(Rating, NineteenPutBacksOverTenDaysDoNotAskAndTheTwentiethDoes) {
    desktop::set_store_build_answer_for_tests(true);
    // Taking i % 10 spreads 19 put-backs over days 0 to 9: ten days, but one put-back short of
    // twenty. The 20th, on day 10, completes it.
    for (int i = 0; i < 19; ++i) put_back_at(kStart + (i % 10) * kDay);
    EXPECT_EQ(moment(), false);
    put_back_at(kStart + 10 * kDay);
    testing::internal::CaptureStderr();
    EXPECT_EQ(moment(), true);
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("rating ask: requested\n"), std::string::npos) << diagnostics;

    // An ask resets the counters, appends the ask time and records the running version. That
    // version then blocks the immediate second moment.
    auto after = stored();
    EXPECT_EQ(after.put_backs, 0);
    EXPECT_EQ(after.days, 0);
    EXPECT_EQ(after.last_day, 0);
    EXPECT_EQ(after.asked, std::vector<std::int64_t>{kStart + 10 * kDay});
    EXPECT_EQ(after.asked_version, version::kText);
    EXPECT_EQ(moment(), false);
}

// After an ask last_day is 0, so a put-back on the same UTC day still counts as day 1.
TEST_F(Rating, TheFirstPutBackAfterAnAskCountsANewDay) {
    desktop::set_store_build_answer_for_tests(true);
    clock::set_fixed(kStart);
    save(ready());
    EXPECT_EQ(moment(), true);
    put_back_at(kStart + 60);  // the same UTC day as the ask
    EXPECT_EQ(stored().days, 1);
}

// rating_due takes the state, the time, whether this is a store build and the running version.
// Three asks within kAskWindowSeconds block, and an ask exactly kAskWindowSeconds ago no longer
// counts. Future times count as inside, INT64_MIN counts as outside, and only a different stored
// version lets the ask through.
TEST_F(Rating, ThresholdsVersionAndWindowEachBlockTheAsk) {
    desktop::set_store_build_answer_for_tests(true);
    const std::int64_t now = kStart + 1000 * kDay;
    struct Case {
        const char* name;
        std::function<void(RatingState&)> change;
        bool asks;
    };
    const Case cases[] = {
        {"ready", [](RatingState&) {}, true},
        {"19 put-backs", [](RatingState& s) { s.put_backs = 19; }, false},
        {"4 days", [](RatingState& s) { s.days = 4; }, false},
        {"same version", [](RatingState& s) { s.asked_version = "0.3.6"; }, false},
        {"an older version", [](RatingState& s) { s.asked_version = "0.3.5"; }, true},
        {"three asks inside the window",
         [&](RatingState& s) { s.asked = {now - 300 * kDay, now - 200 * kDay, now - 1}; }, false},
        {"one of three just outside",
         [&](RatingState& s) { s.asked = {now - desktop::kAskWindowSeconds, now - 200 * kDay, now - 1}; }, true},
        {"one of three a second inside",
         [&](RatingState& s) { s.asked = {now - desktop::kAskWindowSeconds + 1, now - 200 * kDay, now - 1}; }, false},
        {"a future time counts inside", [&](RatingState& s) { s.asked = {now + 5, now - 2, now - 1}; }, false},
        {"a time at the far past", [&](RatingState& s) { s.asked = {INT64_MIN, now - 2, now - 1}; }, true},
    };
    for (const auto& c : cases) {
        auto state = ready();
        c.change(state);
        EXPECT_EQ(desktop::rating_due(state, now, true, "0.3.6"), c.asks) << c.name;
    }
    // Outside a store build nothing is due, even for a ready state.
    EXPECT_FALSE(desktop::rating_due(ready(), now, false, "0.3.6"));
}

// At most three ask times are kept. The fourth ask drops the oldest (1) and appends now, keeping
// the times in order.
TEST_F(Rating, AFourthAskKeepsOnlyTheThreeNewestTimes) {
    desktop::set_store_build_answer_for_tests(true);
    const std::int64_t now = kStart + 2000 * kDay;
    auto state = ready();
    state.asked = {1, now - 400 * kDay, now - 10 * kDay};
    state.asked_version = "0.3.5";
    save(state);
    clock::set_fixed(now);
    EXPECT_EQ(moment(), true);
    EXPECT_EQ(stored().asked, (std::vector<std::int64_t>{now - 400 * kDay, now - 10 * kDay, now}));
}

TEST_F(Rating, OutsideAStoreBuildNothingIsAskedOrWritten) {
    save(ready());
    // Every pref row is snapshotted so the test can prove that a moment outside a store build
    // writes nothing at all.
    auto before = RawDb(db_path()).rows("SELECT key, value FROM prefs ORDER BY key");
    EXPECT_FALSE(desktop::is_store_build());
    EXPECT_EQ(moment(), false);
    EXPECT_EQ(RawDb(db_path()).rows("SELECT key, value FROM prefs ORDER BY key"), before);
    EXPECT_EQ(rejected("open_store_review"), R"(i18n:{"key":"error.rate.notStore","vars":{}})");
}

TEST_F(Rating, APoisonedLockFailsTheMoment) {
    desktop::set_store_build_answer_for_tests(true);
    save(ready());
    poison(db());
    EXPECT_EQ(rejected("rating_moment"), kPoisonedLock);
}

TEST_F(Rating, AFailedSaveFailsWithTheDatabaseTextAndAsksNothing) {
    desktop::set_store_build_answer_for_tests(true);
    save(ready());
    // The trigger aborts any update of rating.asked, so saving the asked state fails. The moment
    // is rejected with the database's own message, and no "rating ask" line is written when the
    // save fails.
    exec("CREATE TRIGGER keep_asks BEFORE UPDATE ON prefs WHEN NEW.key = 'rating.asked' "
         "BEGIN SELECT RAISE(ABORT, 'asks are kept'); END");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rejected("rating_moment"), "asks are kept");
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("rating ask"), std::string::npos);
}

}  // namespace
}  // namespace pastorium::capture_test
