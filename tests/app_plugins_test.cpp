// The services run registers, as the program registers them: start at login
// starts the program hidden, and an update's restart shows the window.
#include "app/plugins.h"
#include "app_fixture.h"
#include "child_process.h"
#include "desktop/updater.h"
#include "desktop/xdg_autostart.h"

namespace pastorium::app_test {
namespace {

using test_support::ScopedEnv;

class StartAtLoginEntry : public AppTest {
protected:
    void SetUp() override {
        start_ok();
        app::register_autostart(app_->states(), app::ProgramStart{"/opt/pastorium/bin/pastorium", {}});
    }
    fs::path entry() const { return temp_.path() / "config" / "autostart" / "com.orrinvaleworks.pastorium.desktop"; }

    ScopedEnv config_{"XDG_CONFIG_HOME", (temp_.path() / "config").string()};
    ScopedEnv sandbox_{"APP_SANDBOX_CONTAINER_ID", std::nullopt};
    ScopedEnv flatpak_{"FLATPAK_ID", std::nullopt};
};

TEST_F(StartAtLoginEntry, StartsTheProgramHiddenAndIsAValidEntry) {
    ASSERT_EQ(call("set_autostart", R"({"on":true})").json, R"({"state":"on","note":null,"locked":false})");
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Pastorium\nExec=\"/opt/pastorium/bin/pastorium\" \"--hidden\"\n");
    auto report = temp_.path() / "validate.txt";
    EXPECT_EQ(test_support::run_shell("desktop-file-validate '" + entry().string() + "' > '" + report.string() + "' 2>&1"), 0)
        << read_file(report);
}

TEST_F(StartAtLoginEntry, AnEntryOfAnEarlierVersionIsRewrittenWhenSwitchedOnAgain) {
    const std::string earlier = "[Desktop Entry]\nType=Application\nName=Pastorium\nExec=\"/opt/pastorium/bin/pastorium\"\n";
    fs::create_directories(entry().parent_path());
    write_file(entry(), earlier);
    // Reading it changes nothing: it is on, as the desktop will start it.
    EXPECT_EQ(call("get_autostart").json, R"({"state":"on","note":null,"locked":false})");
    EXPECT_EQ(read_file(entry()), earlier);

    EXPECT_EQ(call("set_autostart", R"({"on":true})").json, R"({"state":"on","note":null,"locked":false})");
    EXPECT_NE(read_file(entry()).find("Exec=\"/opt/pastorium/bin/pastorium\" \"--hidden\"\n"), std::string::npos)
        << read_file(entry());
}

TEST(UpdaterRestart, KeepsTheArgumentsButShowsTheWindow) {
    struct Case {
        std::vector<std::string> args, restart_args;
    };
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

}  // namespace
}  // namespace pastorium::app_test
