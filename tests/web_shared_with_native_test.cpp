// Values the page and the native side must agree on are written once on each
// side; web/src/shared_with_native.json holds the page's, and must carry the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/language.h"
#include "desktop/autostart.h"
#include "desktop/summon.h"
#include "platform/page_events.h"

namespace pastorium {
namespace {

// Parsing with exceptions off turns bad JSON into a discarded value rather than a throw. The
// is_object assertions in each test then report it.
nlohmann::json read_shared() {
    std::ifstream file(std::string(PASTORIUM_SOURCE_DIR) + "/web/src/shared_with_native.json");
    EXPECT_TRUE(file);
    return nlohmann::json::parse(file, nullptr, false);
}

TEST(SharedWithNative, ThePageHasTheDefaultSummonShortcut) {
    auto shared = read_shared();
    ASSERT_TRUE(shared.is_object());
    // value() with a default makes a missing key fail the comparison instead of throwing.
    EXPECT_EQ(shared.value("default_summon_shortcut", ""), desktop::kDefaultSummonShortcut);
}

TEST(SharedWithNative, ThePageOffersTheInterfaceLanguagesInOrder) {
    auto shared = read_shared();
    ASSERT_TRUE(shared.is_object());
    std::vector<std::string> page;
    // Each language entry is an array whose first element is the code. Only the codes and their
    // order are compared with kInterfaceLanguages.
    for (const auto& language : shared.value("interface_languages", nlohmann::json::array())) {
        ASSERT_TRUE(language.is_array() && !language.empty() && language[0].is_string()) << language;
        page.push_back(language[0].get<std::string>());
    }
    EXPECT_EQ(page, std::vector<std::string>(commands::kInterfaceLanguages.begin(), commands::kInterfaceLanguages.end()));
}

TEST(SharedWithNative, ThePageNamesTheStartAtLoginStatesInCodeOrder) {
    auto shared = read_shared();
    ASSERT_TRUE(shared.is_object());
    std::vector<std::string> native;
    for (const auto& state : desktop::kLoginStates) native.emplace_back(state.name);
    // The page's list must match kLoginStates name for name, in the same order.
    EXPECT_EQ(shared.value("login_states", std::vector<std::string>()), native);
}

// The page's scripts listen by name, listen('name', ...): each name is one the native side sends.
TEST(SharedWithNative, ThePageListensForTheEventsTheNativeSideSends) {
    std::set<std::string> listened;
    // Matches listen( with optional whitespace and a single-quoted name of lowercase letters and
    // hyphens. Double-quoted or computed names are not found.
    const std::regex listen_call(R"(\blisten\(\s*'([a-z-]+)')");
    for (const auto& file : std::filesystem::recursive_directory_iterator(std::string(PASTORIUM_SOURCE_DIR) + "/web/src")) {
        if (file.path().extension() != ".js") continue;
        std::ifstream in(file.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), listen_call), end; it != end; ++it)
            listened.insert((*it)[1]);
    }
    // Comparing sets means every sent event must be listened for, and every listened name must be
    // sent; repeated listens count once.
    EXPECT_EQ(listened, std::set<std::string>(platform::kPageEvents.begin(), platform::kPageEvents.end()));
}

}  // namespace
}  // namespace pastorium
