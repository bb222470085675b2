// Start-up: the data folder, and the injected services in their order.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

namespace pastorium::app_test {
namespace {

// Uses AppTest's temporary folder and services; some tests make their own shells when they need a
// path other than data_dir().
class SetupDataFolder : public AppTest {};

TEST_F(SetupDataFolder, CreatesTheDataFolderWithItsParents) {
    fs::path deep = temp_.path() / "a" / "b" / "c";
    // A shell three levels below a folder that does not yet exist, so setup must make every
    // missing parent.
    auto app = std::make_shared<platform::MemoryApp>(deep);
    auto started = app::setup_app(app, quiet_services());
    ASSERT_TRUE(started.ok()) << started.error();
    // The database in the deepest folder shows the whole chain was made and then opened.
    EXPECT_TRUE(fs::exists(deep / "pastorium.db"));
}

TEST_F(SetupDataFolder, DataFolderFailuresAreSetupErrors) {
    {
        auto app = std::make_shared<platform::MemoryApp>(data_dir());
        // The shell's data-folder lookup fails with this text; setup answers it unchanged and
        // registers no AppState.
        app->fail_data_dir("no home folder");
        auto started = app::setup_app(app, quiet_services());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "no home folder");
        EXPECT_EQ(app->state<store::AppState>(), nullptr);
    }
    // A plain file where a parent folder should be makes creating the data folder fail.
    write_file(temp_.path() / "plain-file", "x");
    auto app = std::make_shared<platform::MemoryApp>(temp_.path() / "plain-file" / "data");
    auto started = app::setup_app(app, quiet_services());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(app->state<store::AppState>(), nullptr);
}

TEST_F(SetupDataFolder, DataFolderIsCreatedWithTheUmasksBits) {
    // umask can only be read by setting it, so it is set and at once put back; with a mask of 022
    // the folder is expected as 0755.
    mode_t mask = umask(022);
    umask(mask);
    start_ok();
    EXPECT_EQ(static_cast<mode_t>(fs::status(data_dir()).permissions()) & 0777, 0777 & ~mask);
}

// The order of the injected services, and what a failing one does to the rest.
class SetupOrder : public AppTest {
protected:
    // Shared through a shared_ptr with the services, which may still record from their threads
    // after setup answers.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls;
        void add(std::string call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        std::vector<std::string> get() {
            std::lock_guard lock(mutex);
            return calls;
        }
        // Threads record on their own time.
        bool wait_for(std::size_t count) {
            // Polls up to 500 times, 10 ms apart, so it gives up after about five seconds.
            for (int i = 0; i < 500; ++i) {
                if (get().size() >= count) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }
    };

    app::StartServices recording_services(std::shared_ptr<Log> log) {
        auto services = quiet_services();
        // Records whether AppState is already registered when the drag cache is cleared, so the
        // expected "(state)" shows setup registers the state first.
        services.clear_drag_cache = [log](platform::AppHandle& app) {
            log->add(app.state<store::AppState>() ? "clear_drag_cache(state)" : "clear_drag_cache(no state)");
        };
        services.build_tray = [log](const platform::AppHandlePtr&) -> Result<void> {
            log->add("build_tray");
            return success();
        };
        services.load_summon_shortcut = [log](platform::AppHandle&) {
            log->add("load_summon_shortcut");
            // This spec is what register_summon_shortcut is expected to receive, as the log's
            // "(Alt+KeyQ)" entry checks.
            return std::string("Alt+KeyQ");
        };
        services.register_summon_shortcut = [log](const platform::AppHandlePtr&, const std::string& spec) -> Result<void> {
            log->add("register_summon_shortcut(" + spec + ")");
            return success();
        };
        services.start_watcher = [log](const platform::AppHandlePtr&) { log->add("start_watcher"); };
        services.track_frontmost_app = [log](const platform::AppHandlePtr&) { log->add("track_frontmost_app"); };
        // The probe and the retention loop take the handle by value, unlike the earlier steps.
        services.sandbox_probe = [log](platform::AppHandlePtr) { log->add("sandbox_probe"); };
        services.retention_loop = [log](platform::AppHandlePtr) { log->add("retention_loop"); };
        return services;
    }

    void TearDown() override {
        // Clears the probe variable that EmptyProbeVariableStillStartsTheProbe sets, so it cannot
        // reach later tests.
        unsetenv("PASTORIUM_SANDBOX_PROBE");
        AppTest::TearDown();
    }
};

TEST_F(SetupOrder, ServicesRunInOrderAndTheProbeOnlyWhenAsked) {
    unsetenv("PASTORIUM_SANDBOX_PROBE");
    auto log = std::make_shared<Log>();
    auto started = start(recording_services(log));
    ASSERT_TRUE(started.ok()) << started.error();
    // Seven entries are every step but the probe.
    ASSERT_TRUE(log->wait_for(7));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a probe, if wrongly started, would show by now
    EXPECT_EQ(log->get(), (std::vector<std::string>{"clear_drag_cache(state)", "build_tray", "load_summon_shortcut",
                                                    "register_summon_shortcut(Alt+KeyQ)", "start_watcher",
                                                    "track_frontmost_app", "retention_loop"}));
    // Nothing failed, so no event was sent to the shell.
    EXPECT_TRUE(app_->events().empty());
}

TEST_F(SetupOrder, EmptyProbeVariableStillStartsTheProbe) {
    // An empty value still counts as set.
    setenv("PASTORIUM_SANDBOX_PROBE", "", 1);
    auto log = std::make_shared<Log>();
    ASSERT_TRUE(start(recording_services(log)).ok());
    // Eight entries: every step, the probe included.
    ASSERT_TRUE(log->wait_for(8));
    auto calls = log->get();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sandbox_probe"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "retention_loop"), 1);
    // Only the first six are checked in order; the probe and the retention loop may record in
    // either order.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
              (std::vector<std::string>{"clear_drag_cache(state)", "build_tray", "load_summon_shortcut",
                                        "register_summon_shortcut(Alt+KeyQ)", "start_watcher", "track_frontmost_app"}));
}

TEST_F(SetupOrder, ShortcutFailureIsReportedAndStartGoesOn) {
    auto log = std::make_shared<Log>();
    auto services = recording_services(log);
    services.register_summon_shortcut = [log](const platform::AppHandlePtr&, const std::string& spec) -> Result<void> {
        log->add("register_summon_shortcut(" + spec + ")");
        // Fails the registration with the text X, which is expected both in the diagnostic line
        // and as the payload of a summon-failed event.
        return make_error("X");
    };
    auto started = start(services);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(log->wait_for(7));
    EXPECT_EQ(std::count(diagnostics_.begin(), diagnostics_.end(), "summon shortcut: X\n"), 1);
    auto events = app_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "summon-failed");
    EXPECT_EQ(events[0].payload, "X");
    auto calls = log->get();
    // The watcher still starts after the failed registration, so start goes on.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "start_watcher"), calls.end());
}

TEST_F(SetupOrder, TrayFailureIsASetupErrorAndStopsTheLaterSteps) {
    auto log = std::make_shared<Log>();
    auto services = recording_services(log);
    services.build_tray = [log](const platform::AppHandlePtr&) -> Result<void> {
        log->add("build_tray");
        return make_error("no status bar");
    };
    auto started = start(services);
    ASSERT_FALSE(started.ok());
    // setup_failure_text adds its prefix to the tray's error text.
    EXPECT_EQ(app::setup_failure_text(started.error()), "Failed to setup app: no status bar");
    // The steps after the tray are called in order before setup answers (the
    // threads are started after them), so the log is whole now.
    EXPECT_EQ(log->get(), (std::vector<std::string>{"clear_drag_cache(state)", "build_tray"}));
}

}  // namespace
}  // namespace pastorium::app_test
