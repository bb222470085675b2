// Message keys: the error form the page translates, and the native translation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "commands/messages.h"
#include "common/i18n_error.h"

namespace pastorium::app_test {
namespace {

TEST(Messages, I18nErrorForm) {
    using pastorium::make_i18n_error;
    struct Case {
        std::string key;
        MessageVariables vars;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"error.summon.taken", {{"shortcut", "Alt+KeyK"}, {"error", "busy"}},
         R"(i18n:{"key":"error.summon.taken","vars":{"error":"busy","shortcut":"Alt+KeyK"}})"},
        {"error.copy.clipboard", {}, R"(i18n:{"key":"error.copy.clipboard","vars":{}})"},
        {"error.rate.wouldNotOpen", {{"error", "say \"no\" \\ then\nstop\t\x01"}},
         R"(i18n:{"key":"error.rate.wouldNotOpen","vars":{"error":"say \"no\" \\ then\nstop\t\u0001"}})"},
        {"k", {{"a", "1"}, {"b", "2"}, {"a", "3"}}, R"(i18n:{"key":"k","vars":{"a":"3","b":"2"}})"},
        {"k", {{"a", "x"}, {"_", "y"}, {"Z", "z"}}, R"(i18n:{"key":"k","vars":{"Z":"z","_":"y","a":"x"}})"},
        {"k", {{"app", "Caf\u00E9 / \u0645"}}, "i18n:{\"key\":\"k\",\"vars\":{\"app\":\"Caf\u00E9 / \u0645\"}}"},
        {"key \"q\"", {}, R"(i18n:{"key":"key \"q\"","vars":{}})"},
    };
    for (const auto& c : cases) {
        std::string made = make_i18n_error(c.key, c.vars);
        EXPECT_EQ(made, c.expected);
        // The page reads the object back.
        auto object = Json::parse(made.substr(5));
        EXPECT_EQ(object["key"], c.key);
    }
}

TEST(Messages, TranslateUsesTheEnglishCatalogue) {
    EXPECT_EQ(commands::translate("tray.show"), "Show Pastorium");
    EXPECT_EQ(commands::translate("no.such.key"), "no.such.key");
    EXPECT_EQ(commands::translate(""), "");
    EXPECT_EQ(commands::translate("TRAY.SHOW"), "TRAY.SHOW");
}

// The program runs on Linux: a key's ".linux" text wins, as on the page.
TEST(Messages, TranslateTakesTheLinuxText) {
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        // A platform-variant key named by its macOS form, as the native side raises it.
        {"error.autostart.blockedByUser.mac",
         "Your desktop has this switched off for Pastorium and only you can switch it back on: open your desktop's "
         "settings for apps and allow Pastorium to run in the background. An app is not allowed to undo that choice "
         "on your behalf."},
        {"key.super.windows", "Super"},
        {"key.super", "Super"},
        // A bare key whose text names macOS.
        {"error.copy.macImage", "Could not put the image on the clipboard. Try again in a moment."},
        {"settings.autostart.note", "Pastorium starts hidden, with its icon in the panel's system tray."},
        // No Linux text: the key's own.
        {"tray.quit", "Quit"},
        {"pause.resume", "Resume now"},
        // The Linux key itself, and names that only look like variants.
        {"key.super.linux", "Super"},
        {".mac", ".mac"},
        {"no.such.mac", "no.such.mac"},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::translate(c.key), c.expected) << c.key;
}

}  // namespace
}  // namespace pastorium::app_test
