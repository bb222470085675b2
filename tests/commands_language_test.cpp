/*
 * Checks that an interface language choice round-trips through set_ui_language and
 * get_ui_language, that only exact known codes are accepted, and that any other stored value reads
 * back as "system".
 */
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace pastorium::app_test {
namespace {

TEST_F(Dispatch, InterfaceLanguage) {
    EXPECT_EQ(ok("get_ui_language"), "system");
    for (const char* choice : {"en", "es", "fr", "system", "ar"}) {
        EXPECT_TRUE(ok("set_ui_language", Json({{"choice", choice}}).dump()).is_null());
        EXPECT_EQ(ok("get_ui_language"), choice);
    }
    // Case, stray spaces, an empty text, an unknown code and a trailing newline are all refused,
    // and each leaves the last good choice, "ar", in place.
    for (const char* bad : {"EN", "fr ", "", " ar", "de", "system\n"}) {
        EXPECT_EQ(rejected("set_ui_language", Json({{"choice", bad}}).dump()),
                  std::string("Unknown interface language: ") + bad);
        EXPECT_EQ(ok("get_ui_language"), "ar");
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs WHERE key = 'ui_language'"), 1);
    for (const char* stored : {"EN", "de", "", "Ar"}) {
        auto held = db().lock();
        // Writing the pref directly skips the command's check, so only the reading side decides
        // what comes back.
        ASSERT_TRUE(store::write_pref(*held, "ui_language", stored).ok());
        held.release();
        EXPECT_EQ(ok("get_ui_language"), "system") << stored;
    }
    // Stored as a blob rather than text, the value reads back as "system".
    exec("UPDATE prefs SET value = x'6172' WHERE key = 'ui_language'");  // unreadable as text
    EXPECT_EQ(ok("get_ui_language"), "system");
}

}  // namespace
}  // namespace pastorium::app_test
