#include <stdexcept>
#include <thread>

#include "app_fixture.h"
#include "store/rules.h"

namespace pastorium::app_test {
namespace {

TEST(Guarded, FailureInsideLeavesAMarkThatStays) {
    Guarded<int> guarded(1);
    EXPECT_FALSE(guarded.is_poisoned());
    {
        auto held = guarded.lock();
        *held = 2;
    }
    EXPECT_FALSE(guarded.is_poisoned());
    poison(guarded);
    EXPECT_TRUE(guarded.is_poisoned());
    for (int i = 0; i < 3; ++i) {
        auto held = guarded.lock();  // later holders still get the lock
        EXPECT_TRUE(held.poisoned());
        *held += 1;
    }
    EXPECT_EQ(*guarded.lock(), 5);
    EXPECT_TRUE(guarded.is_poisoned());
}

TEST(Guarded, OnlyAFailureWhileHoldingPoisons) {
    Guarded<int> released_first;
    try {
        auto held = released_first.lock();
        held.release();
        throw std::runtime_error("after the release");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(released_first.is_poisoned());

    // A holder taken while another failure is already unwinding, and left normally.
    Guarded<int> during_unwind;
    struct TakesLockInDestructor {
        Guarded<int>& guarded;
        ~TakesLockInDestructor() {
            auto held = guarded.lock();
            *held = 9;
        }
    };
    try {
        TakesLockInDestructor taker{during_unwind};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(during_unwind.is_poisoned());
    EXPECT_EQ(*during_unwind.lock(), 9);

    Guarded<int> moved;
    try {
        auto first = moved.lock();
        auto second = std::move(first);
        throw std::runtime_error("with the moved holder");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(moved.is_poisoned());
}

TEST(Guarded, PoisonedLockStillExcludesOtherThreads) {
    Guarded<int> guarded(0);
    poison(guarded);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                auto held = guarded.lock();
                *held += 1;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(*guarded.lock(), 40000);
}

class Poison : public AppTest {
protected:
    void SetUp() override {
        start_ok();
        ok("set_ui_language", R"({"choice":"ar"})");
        ok("set_settings", R"({"settings":{"category":"text","max_items":200,"persist":true,"keep_secs":10}})");
        pinned_ = insert(Copy("text", "pinned").pin().at(1));
        loose_ = insert(Copy("text", "loose").at(1));
        poison(state()->db);
        ASSERT_TRUE(state()->db.is_poisoned());
    }
    std::int64_t pinned_ = 0, loose_ = 0;
};

TEST_F(Poison, CommandsThatNeedTheLockRejectAndChangeNothing) {
    const std::string poisoned = "poisoned lock: another task failed inside";
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"list_items", R"({"category":"text","limit":100,"offset":0})"},
        {"search_items", R"({"query":"loose","limit":10})"},
        {"search_items", R"({"query":"   ","limit":10})"},
        {"counts", R"({"category":"text"})"},
        {"get_text", "{\"id\":" + std::to_string(loose_) + "}"},
        {"set_pinned", "{\"id\":" + std::to_string(loose_) + ",\"pinned\":true}"},
        {"delete_item", "{\"id\":" + std::to_string(pinned_) + "}"},
        {"clear_category", R"({"category":"text"})"},
        {"get_settings", "{}"},
        {"set_settings", R"({"settings":{"category":"text","max_items":0,"persist":false}})"},
        {"set_ui_language", R"({"choice":"fr"})"},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(rejected(name, args), poisoned) << name << " " << args;

    // Decoding and the language check come before the lock.
    EXPECT_EQ(rejected("set_ui_language", R"({"choice":"de"})"), "Unknown interface language: de");
    EXPECT_EQ(rejected("get_text", R"({"id":"1"})"),
              "invalid args `id` for command `get_text`: invalid type: string \"1\", expected i64");

    EXPECT_EQ(ok("get_ui_language"), "system");
    EXPECT_EQ(ok("app_version"), "0.3.6");
    EXPECT_EQ(ok("host_platform"), "linux");

    // Nothing changed underneath (read through the lock, which still works).
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{pinned_, loose_}));
    EXPECT_EQ(scalar("SELECT pinned FROM items WHERE id = " + std::to_string(loose_)), 0);
    EXPECT_EQ(scalar("SELECT max_items FROM settings WHERE category = 'text'"), 200);
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs WHERE key = 'ui_language' AND value = 'ar'"), 1);
}

TEST_F(Poison, RetentionPassIsSkipped) {
    clock::set_fixed(1'000'000);
    store::retention_pass(*app_);
    EXPECT_TRUE(app_->events().empty());
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{pinned_, loose_}));
}

}  // namespace
}  // namespace pastorium::app_test
