// The services run registers, as the program registers them: start at login
// starts the program hidden and marks the page's start for its probe, and the
// updater has the configured key and endpoint, its restart showing the window.
#include "app/config.h"
#include "app/plugins.h"
#include "app_fixture.h"
#include "child_process.h"
#include "commands/page_state.h"
#include "desktop/updater.h"
#include "desktop/xdg_autostart.h"

namespace pastorium::app_test {
namespace {

using test_support::ScopedEnv;

// Starts the program, then registers start at login for a program path with no arguments, so any
// argument found in the entry comes from the registration itself.
class StartAtLoginEntry : public AppTest {
protected:
    void SetUp() override {
        start_ok();
        app::register_autostart(app_->states(), app::ProgramStart{"/opt/pastorium/bin/pastorium", {}});
    }
    // The entry file under the test's own config folder, which config_ points the desktop's config
    // lookup at.
    fs::path entry() const { return temp_.path() / "config" / "autostart" / "com.orrinvaleworks.pastorium.desktop"; }

    // Set when the fixture is built, before SetUp registers the service; temp_ belongs to AppTest
    // and so already exists here.
    ScopedEnv config_{"XDG_CONFIG_HOME", (temp_.path() / "config").string()};
    // The two sandbox variables are held at no value for the test, so the host's own setting
    // cannot change the result.
    ScopedEnv sandbox_{"APP_SANDBOX_CONTAINER_ID", std::nullopt};
    ScopedEnv flatpak_{"FLATPAK_ID", std::nullopt};
};

TEST_F(StartAtLoginEntry, StartsTheProgramHiddenAndIsAValidEntry) {
    ASSERT_EQ(call("set_autostart", R"({"on":true})").json, R"({"state":"on","note":null,"locked":false})");
    // The registration passed no arguments, yet the entry starts the program with --hidden.
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Pastorium\nExec=\"/opt/pastorium/bin/pastorium\" \"--hidden\"\n");
    auto report = temp_.path() / "validate.txt";
    // The desktop's own validator judges the entry; its output goes to a file that is printed only
    // when the check fails.
    EXPECT_EQ(test_support::run_shell("desktop-file-validate '" + entry().string() + "' > '" + report.string() + "' 2>&1"), 0)
        << read_file(report);
}

TEST_F(StartAtLoginEntry, AnEntryOfAnEarlierVersionIsRewrittenWhenSwitchedOnAgain) {
    // An entry whose Exec line lacks --hidden.
    const std::string earlier = "[Desktop Entry]\nType=Application\nName=Pastorium\nExec=\"/opt/pastorium/bin/pastorium\"\n";
    fs::create_directories(entry().parent_path());
    write_file(entry(), earlier);
    // Reading it changes nothing: it is on, as the desktop will start it.
    EXPECT_EQ(call("get_autostart").json, R"({"state":"on","note":null,"locked":false})");
    EXPECT_EQ(read_file(entry()), earlier);

    // Switching on again rewrites that entry, so the Exec line gains --hidden.
    EXPECT_EQ(call("set_autostart", R"({"on":true})").json, R"({"state":"on","note":null,"locked":false})");
    EXPECT_NE(read_file(entry()).find("Exec=\"/opt/pastorium/bin/pastorium\" \"--hidden\"\n"), std::string::npos)
        << read_file(entry());
}

TEST(UpdaterRestart, KeepsTheArgumentsButShowsTheWindow) {
    struct Case {
        std::vector<std::string> args, restart_args;
    };
    // Only --hidden is dropped, wherever it stands; the other arguments stay in their order, and
    // an empty list stays empty.
    const Case cases[] = {
        {{}, {}},
        {{"--hidden"}, {}},
        {{"--automation", "--hidden"}, {"--automation"}},
        {{"--automation"}, {"--automation"}},
    };
    for (const Case& c : cases) {
        platform::StateRegistry states;
        app::register_updater(states, app::ProgramStart{"/opt/pastorium/bin/pastorium", c.args});
        auto updater = states.find<desktop::UpdaterPlugin>();
        ASSERT_NE(updater, nullptr);
        EXPECT_EQ(updater->restart_args, c.restart_args);
        EXPECT_EQ(updater->installed_program, "/opt/pastorium/bin/pastorium");
    }
}

// The sandbox probe that the autostart service carries waits for the page's first call.
TEST_F(StartAtLoginEntry, ThePagesFirstCallIsMarkedForTheProbe) {
    // No command has been called yet, so the page has not been reached.
    EXPECT_FALSE(commands::page_reached(*app_));
    EXPECT_EQ(call("host_platform").json, "\"linux\"");
    EXPECT_TRUE(commands::page_reached(*app_));
}

TEST(UpdaterRegistration, RunHandsTheConfiguredKeyAndEndpointToTheUpdater) {
    // The key text's length and its parse as a minisign key are checked before it is compared with
    // what the updater received.
    EXPECT_EQ(config::kUpdaterPublicKey.size(), 152u);
    EXPECT_TRUE(desktop::parse_minisign_key(config::kUpdaterPublicKey).ok());
    platform::StateRegistry states;
    app::register_updater(states, app::ProgramStart{"/opt/pastorium/pastorium", {"--flag"}});
    auto plugin = states.find<desktop::UpdaterPlugin>();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->public_key, config::kUpdaterPublicKey);
    EXPECT_EQ(plugin->endpoint, "https://updates.orrinvaleworks.com/updates/{{target}}-{{arch}}/latest.json");
    // Run sets no CA file for the updater.
    EXPECT_FALSE(plugin->ca_file.has_value());
    EXPECT_EQ(plugin->installed_program, "/opt/pastorium/pastorium");
    EXPECT_EQ(plugin->restart_args, std::vector<std::string>{"--flag"});
}

}  // namespace
}  // namespace pastorium::app_test
