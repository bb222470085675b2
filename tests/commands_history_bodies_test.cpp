// The history's commands under a poisoned database lock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "common/version.h"

namespace pastorium::app_test {
namespace {

// Each test here starts with known stored values (Arabic interface language, a text rule of 200
// items kept for 10 seconds, one pinned and one loose text copy) and a poisoned database lock, so
// later reads can show that no refused call changed them.
class Poison : public AppTest {
protected:
    void SetUp() override {
        start_ok();
        ok("set_ui_language", R"({"choice":"ar"})");
        ok("set_settings", R"({"settings":{"category":"text","max_items":200,"persist":true,"keep_secs":10}})");
        pinned_ = insert(Copy("text", "pinned").pin().at(1));
        loose_ = insert(Copy("text", "loose").at(1));
        // Poisoning comes after the writes above because those writes take the same lock; the
        // assertion stops the test if the lock did not end up poisoned.
        poison(state()->db);
        ASSERT_TRUE(state()->db.is_poisoned());
    }
    std::int64_t pinned_ = 0, loose_ = 0;
};

TEST_F(Poison, CommandsThatNeedTheLockRejectAndChangeNothing) {
    const std::string poisoned = "poisoned lock: another task failed inside";
    // Every write here would change something SetUp stored if it got through: pin the loose copy,
    // delete the pinned one, empty the text tab, drop max_items to 0, switch the language to fr.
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
    // The name and arguments are streamed so a failure says which call let the lock through.
    for (const auto& [name, args] : calls) EXPECT_EQ(rejected(name, args), poisoned) << name << " " << args;

    // Decoding and the language check come before the lock.
    EXPECT_EQ(rejected("set_ui_language", R"({"choice":"de"})"), "Unknown interface language: de");
    EXPECT_EQ(rejected("get_text", R"({"id":"1"})"),
              "invalid args `id` for command `get_text`: invalid type: string \"1\", expected i64");

    // While the lock is poisoned the stored "ar" is not read, so the language answers "system";
    // the version and platform need no lock at all.
    EXPECT_EQ(ok("get_ui_language"), "system");
    EXPECT_EQ(ok("app_version"), version::kText);
    EXPECT_EQ(ok("host_platform"), "linux");

    // Nothing changed underneath (read through the lock, which still works).
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{pinned_, loose_}));
    // Each query compares against SetUp: the loose copy still unpinned, max_items still 200, and
    // exactly one language row still holding "ar".
    EXPECT_EQ(scalar("SELECT pinned FROM items WHERE id = " + std::to_string(loose_)), 0);
    EXPECT_EQ(scalar("SELECT max_items FROM settings WHERE category = 'text'"), 200);
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs WHERE key = 'ui_language' AND value = 'ar'"), 1);
}

}  // namespace
}  // namespace pastorium::app_test
