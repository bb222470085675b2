/*
 * Tests for the summon shortcut, which the app registers either as a key grab on the in-memory
 * platform or through a desktop that binds shortcuts itself. WindowCommands starts the app with
 * the window services and the memory platform's grabs. DesktopBinding first registers a
 * FakeDesktop as the DesktopShortcuts state, so registration goes through its bind, which calls
 * back later. The tests cover the default shortcut, replacing and saving it, refusals that keep
 * the previous binding, single reports of start-up failures, and that neither the main thread nor
 * the blocking pool is kept waiting. FakeDesktop's fields are only touched on the main thread, so
 * the tests reach them through run_on_main_thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/window_services.h"
#include "commands/runtime.h"
#include "common/i18n_error.h"
#include "app_fixture.h"
#include "desktop/summon.h"
#include "platform/global_shortcut.h"
#include "platform/memory/memory_platform.h"

namespace pastorium::app_test {
namespace {

using platform::kModifierAlt;
using platform::kModifierControl;
using platform::kModifierSuper;

// The core on the in-memory shell with its key grabs, the window services wired as in the program.
class WindowCommands : public AppTest {
protected:
    void SetUp() override { start_with_shortcuts(); }

    // The shell and memory platform are rebuilt on every start. When `held` is given, that key is
    // taken by another client before setup, so start-up registration fails.
    void start_with_shortcuts(std::optional<std::pair<std::uint8_t, std::string>> held = std::nullopt) {
        replace_shell();
        platform_ = platform::register_memory_platform(*app_);
        if (held) platform_.shortcuts->hold_elsewhere(held->first, held->second);
        auto services = quiet_services();
        app::window_start_services(services);
        auto started = app::setup_app(app_, services);
        ASSERT_TRUE(started.ok()) << started.error();
    }
    std::vector<std::string> registered_codes() {
        std::vector<std::string> codes;
        // Only key codes are collected; modifiers are checked through press instead.
        for (const auto& keys : platform_.shortcuts->registered()) codes.push_back(keys.code);
        return codes;
    }
    std::string saved_pref() {
        auto held = db().lock();
        auto read = store::query_pref(*held, "summon_shortcut");
        // Gives "(none)" when the read fails or no pref is stored, so either case can be told
        // apart from a saved text.
        return read && *read ? **read : "(none)";
    }

    platform::MemoryPlatform platform_;
};

TEST_F(WindowCommands, TheDefaultShortcutIsRegisteredAtStartAndPressesToggle) {
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Backquote");
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"Backquote"});
    auto window = app_->main_window();
    ASSERT_TRUE(window->is_visible() && window->is_focused());

    // A release of the registered keys is handled but does not toggle. Each press toggles: the
    // first hides the focused window, the second brings it back focused.
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl, "Backquote", platform::ShortcutState::released));
    EXPECT_TRUE(window->is_visible());  // a release does nothing
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl, "Backquote"));
    EXPECT_FALSE(window->is_visible());
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl, "Backquote"));
    EXPECT_TRUE(window->is_visible() && window->is_focused());
    // Start-up writes only the build line, so the default registration reports nothing.
    EXPECT_TRUE(diagnostics_.size() == 1 && diagnostics_[0].rfind("[build]", 0) == 0) << diagnostics_.size();
}

TEST_F(WindowCommands, SettingAShortcutReplacesTheOldOneAndIsSaved) {
    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyK"});
    // Press returns false once the old grab is gone, so nothing handled Control+Backquote.
    EXPECT_FALSE(platform_.shortcuts->press(kModifierControl, "Backquote"));
    EXPECT_TRUE(platform_.shortcuts->press(kModifierControl | kModifierAlt, "KeyK"));
    EXPECT_FALSE(app_->main_window()->is_visible());
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Alt+KeyK");
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");

    // The next start registers the saved text.
    start_with_shortcuts();
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyK"});
}

TEST_F(WindowCommands, AnUnparsableTextKeepsTheOldShortcut) {
    ASSERT_EQ(ok("set_summon_shortcut", R"({"spec":"Alt+KeyQ"})"), nullptr);
    // A text that does not parse is refused with an i18n error naming it, and the previous
    // registration and pref stay.
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":"Control+"})"),
              R"(i18n:{"key":"error.summon.invalid","vars":{"shortcut":"Control+"}})");
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyQ"});
    EXPECT_EQ(saved_pref(), "Alt+KeyQ");
    // A non-string spec is refused earlier, by argument parsing, with its own message.
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":7})"),
              "invalid args `spec` for command `set_summon_shortcut`: invalid type: integer `7`, expected a string");
}

TEST_F(WindowCommands, ATakenShortcutKeepsThePreviousOneWorkingAndTheSavedTextAlone) {
    ASSERT_EQ(ok("set_summon_shortcut", R"({"spec":"Alt+KeyQ"})"), nullptr);
    platform_.shortcuts->hold_elsewhere(kModifierSuper, "KeyL");
    auto refusal = rejected("set_summon_shortcut", R"({"spec":"Super+KeyL"})");
    // The refusal carries both the platform's error text and the shortcut asked for. The previous
    // grab stays registered and still toggles.
    EXPECT_EQ(refusal, make_i18n_error(
                           "error.summon.taken",
                           {{"error", "Unable to register hotkey: KeyL is held by another client"},
                            {"shortcut", "Super+KeyL"}}));
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyQ"});
    EXPECT_EQ(ok("get_summon_shortcut"), "Alt+KeyQ");
    EXPECT_TRUE(platform_.shortcuts->press(kModifierAlt, "KeyQ"));
    EXPECT_FALSE(app_->main_window()->is_visible());

    // A later choice that can be had still replaces it.
    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Super+KeyM"})"), nullptr);
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyM"});
}

TEST_F(WindowCommands, ASavedShortcutTakenAtStartIsReportedOnceAndKept) {
    ASSERT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);
    diagnostics_.clear();
    // Restart with the saved keys already held elsewhere. The failure is reported exactly once, as
    // a diagnostic line and as a summon-failed event carrying the same i18n text.
    start_with_shortcuts(std::pair<std::uint8_t, std::string>{kModifierControl | kModifierAlt, "KeyK"});
    std::vector<std::string> summon_lines;
    for (const auto& line : diagnostics_)
        if (line.rfind("summon shortcut: ", 0) == 0) summon_lines.push_back(line);
    ASSERT_EQ(summon_lines.size(), 1u);
    std::string error = make_i18n_error(
        "error.summon.taken",
        {{"error", "Unable to register hotkey: KeyK is held by another client"}, {"shortcut", "Control+Alt+KeyK"}});
    EXPECT_EQ(summon_lines[0], "summon shortcut: " + error + "\n");
    std::vector<platform::EmittedEvent> failures;
    for (const auto& event : app_->events())
        if (event.name == "summon-failed") failures.push_back(event);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].payload, error);
    // The saved text is kept though nothing could be registered, so a later start can try it
    // again.
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");
    EXPECT_TRUE(registered_codes().empty());
}

TEST_F(WindowCommands, HideWindowHidesAndIsQuietWhenHidden) {
    EXPECT_EQ(ok("hide_window"), nullptr);
    EXPECT_FALSE(app_->main_window()->is_visible());
    // A second hide on a hidden window also succeeds and leaves it hidden.
    EXPECT_EQ(ok("hide_window"), nullptr);
    EXPECT_FALSE(app_->main_window()->is_visible());
}

TEST_F(WindowCommands, APoisonedLockReadsTheDefaultAndRefusesTheSave) {
    poison(db());
    // With the lock poisoned, reading falls back to the default shortcut.
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Backquote");
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":"Alt+KeyQ"})"), "poisoned lock: another task failed inside");
    // Registration happens before the lock is taken, so the grab changes to KeyQ even though the
    // save is refused.
    EXPECT_EQ(registered_codes(), std::vector<std::string>{"KeyQ"});  // registered before the lock was taken
}

// A desktop that binds the shortcut itself: it answers at once, or holds its answer
// until the test gives it, and keeps its binding when it refuses a new one.
class FakeDesktop : public platform::DesktopShortcuts {
public:
    void bind(const platform::ShortcutKeys& keys, std::function<void(platform::ShortcutState)> handler,
              std::function<void(Result<void>)> done) override {
        // Each request records its text and calling thread, then becomes the single pending
        // request. Unless `hold` is set it is answered at once; while held, a later bind replaces
        // the pending one, so only the newest request can be answered.
        asked.push_back(platform::shortcut_text(keys));
        bind_threads.push_back(std::this_thread::get_id());
        pending = {keys, std::move(handler), std::move(done)};
        if (!hold) answer();
    }
    std::optional<std::string> other_trigger() const override { return trigger; }
    void follow_trigger(std::function<void()> changed) override { trigger_changed = std::move(changed); }
    void when_restarted(std::function<void()> ask_again) override { ask_again_ = std::move(ask_again); }

    // The user changes the trigger in the desktop's own settings. Main thread.
    void change_trigger(std::optional<std::string> words) {
        // Notifies the callback passed to follow_trigger, if one was given.
        trigger = std::move(words);
        if (trigger_changed) trigger_changed();
    }

    // The desktop's service started again, its bindings gone with the one before. Main thread.
    void restart() {
        // The bindings are dropped before ask_again runs, so press reports nothing bound until a
        // new grant.
        bound.clear();
        handler_ = nullptr;
        if (ask_again_) ask_again_();
    }

    // Gives the held answer: the refusal when one is set, else a grant. Main thread.
    void answer() {
        // The request is taken out of `pending` and `pending` is cleared before `done` runs.
        auto [keys, handler, done] = std::move(pending);
        pending = {};
        // A refusal leaves `bound` and the handler untouched, so the previous binding keeps
        // working.
        if (refusal) return done(make_error(*refusal));
        bound = platform::shortcut_text(keys);
        handler_ = std::move(handler);
        done(success());
    }
    // The desktop's Activated and Deactivated for the bound shortcut.
    bool press(platform::ShortcutState state = platform::ShortcutState::pressed) {
        // Returns false when no binding is held, as before the first grant or after a restart.
        if (!handler_) return false;
        handler_(state);
        return true;
    }

    bool hold = false;
    std::optional<std::string> refusal;
    std::optional<std::string> trigger;
    std::function<void()> trigger_changed;
    std::vector<std::string> asked;
    std::vector<std::thread::id> bind_threads;
    std::string bound;
    std::tuple<platform::ShortcutKeys, std::function<void(platform::ShortcutState)>, std::function<void(Result<void>)>>
        pending;

private:
    std::function<void(platform::ShortcutState)> handler_;
    std::function<void()> ask_again_;
};

// The window services on the in-memory shell, with a desktop that binds the shortcut.
class DesktopBinding : public AppTest {
protected:
    void start_with_desktop() {
        replace_shell();
        platform_ = platform::register_memory_platform(*app_);
        // The desktop is registered as the DesktopShortcuts state before setup, so start-up binds
        // through it instead of the key grab.
        app_->states().manage<platform::DesktopShortcuts>(desktop_);
        auto services = quiet_services();
        app::window_start_services(services);
        auto started = app::setup_app(app_, services);
        ASSERT_TRUE(started.ok()) << started.error();
    }
    // Waits for the start-up registration, which runs beside setup: it is done once bound or reported.
    bool wait_for(const std::function<bool()>& condition) {
        // Polls up to 2000 × 5 ms (ten seconds), then checks one last time so the result reflects
        // the final state.
        for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    }
    bool wait_until_bound(const std::string& keys) {
        return wait_for([&] {
            std::string bound;
            // `bound` is written on the main thread, so it is read there too.
            app_->run_on_main_thread([&] { bound = desktop_->bound; });
            return bound == keys;
        });
    }
    std::vector<platform::EmittedEvent> summon_failures() {
        std::vector<platform::EmittedEvent> failures;
        for (const auto& event : app_->events())
            if (event.name == "summon-failed") failures.push_back(event);
        return failures;
    }
    std::string saved_pref() {
        auto held = db().lock();
        auto read = store::query_pref(*held, "summon_shortcut");
        return read && *read ? **read : "(none)";
    }

    std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
    platform::MemoryPlatform platform_;
};

TEST_F(DesktopBinding, StartUpGoesOnWhileTheDesktopAsksAndItsRefusalIsReportedOnce) {
    // With `hold` and a refusal set, the start-up request stays pending after setup returns.
    // Nothing is reported until the test answers it on the main thread.
    desktop_->hold = true;
    desktop_->refusal = "Unable to register hotkey: the desktop refused Control+Backquote";
    start_with_desktop();
    // Setup has returned; the desktop is still asking the user, on the main thread.
    ASSERT_TRUE(wait_for([&] {
        bool asked = false;
        app_->run_on_main_thread([&] { asked = !desktop_->asked.empty(); });
        return asked;
    }));
    app_->run_on_main_thread([&] {
        EXPECT_EQ(desktop_->asked, std::vector<std::string>{"Control+Backquote"});
        // bind was called once, on the main thread.
        EXPECT_EQ(desktop_->bind_threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    });
    EXPECT_TRUE(summon_failures().empty());

    app_->run_on_main_thread([&] { desktop_->answer(); });
    ASSERT_TRUE(wait_for([&] { return !summon_failures().empty(); }));
    std::string error = make_i18n_error("error.summon.taken",
                                        {{"error", "Unable to register hotkey: the desktop refused Control+Backquote"},
                                         {"shortcut", "Control+Backquote"}});
    // After the refusal there is one summon-failed event and one diagnostic line, with the same
    // text.
    EXPECT_EQ(summon_failures().size(), 1u);
    EXPECT_EQ(summon_failures()[0].payload, error);
    std::vector<std::string> lines;
    for (const auto& line : diagnostics_)
        if (line.rfind("summon shortcut: ", 0) == 0) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"summon shortcut: " + error + "\n"});
}

TEST_F(DesktopBinding, ANewShortcutIsBoundThroughTheDesktopAndARefusalKeepsTheBinding) {
    start_with_desktop();
    ASSERT_TRUE(wait_until_bound("Control+Backquote"));
    // The grab is not made where the desktop binds.
    EXPECT_TRUE(platform_.shortcuts->registered().empty());

    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");

    // The desktop refuses the next request. The command is rejected, and the saved pref, the
    // current shortcut and the desktop's binding all stay Control+Alt+KeyK.
    desktop_->refusal = "Unable to register hotkey: the desktop refused Super+KeyL";
    EXPECT_EQ(rejected("set_summon_shortcut", R"({"spec":"Super+KeyL"})"),
              make_i18n_error("error.summon.taken", {{"error", *desktop_->refusal}, {"shortcut", "Super+KeyL"}}));
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");
    EXPECT_EQ(ok("get_summon_shortcut"), "Control+Alt+KeyK");
    app_->run_on_main_thread([&] {
        // All three requests reached the desktop, each from the main thread.
        EXPECT_EQ(desktop_->asked, (std::vector<std::string>{"Control+Backquote", "Control+Alt+KeyK", "Super+KeyL"}));
        EXPECT_EQ(desktop_->bound, "Control+Alt+KeyK");
        for (auto id : desktop_->bind_threads) EXPECT_EQ(id, std::this_thread::get_id());
    });

    // The kept binding's activation still toggles the window; its deactivation does nothing.
    auto window = app_->main_window();
    // The desktop's deactivation arrives as released and does nothing. Each activation toggles the
    // window.
    EXPECT_TRUE(desktop_->press(platform::ShortcutState::released));
    EXPECT_TRUE(window->is_visible());
    EXPECT_TRUE(desktop_->press());
    EXPECT_FALSE(window->is_visible());
    EXPECT_TRUE(desktop_->press());
    EXPECT_TRUE(window->is_visible() && window->is_focused());
}

TEST_F(DesktopBinding, ADesktopStartedAgainIsAskedForTheSavedShortcutAsAtStart) {
    start_with_desktop();
    ASSERT_TRUE(wait_until_bound("Control+Backquote"));
    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);

    // On restart the app asks again for the saved shortcut, not the default, and reports nothing
    // when it is granted.
    app_->run_on_main_thread([&] { desktop_->restart(); });
    ASSERT_TRUE(wait_until_bound("Control+Alt+KeyK"));
    EXPECT_TRUE(summon_failures().empty());
    EXPECT_TRUE(desktop_->press());
    EXPECT_FALSE(app_->main_window()->is_visible());

    // Refused by the desktop that started again: reported as a refusal at start is, once.
    desktop_->refusal = "Unable to register hotkey: the desktop refused Control+Alt+KeyK";
    // A refusal after a restart is reported like one at start: one event and one diagnostic line,
    // with the pref kept.
    app_->run_on_main_thread([&] { desktop_->restart(); });
    ASSERT_TRUE(wait_for([&] { return !summon_failures().empty(); }));
    std::string error = make_i18n_error("error.summon.taken", {{"error", *desktop_->refusal},
                                                               {"shortcut", "Control+Alt+KeyK"}});
    EXPECT_EQ(summon_failures().size(), 1u);
    EXPECT_EQ(summon_failures()[0].payload, error);
    EXPECT_EQ(std::count(diagnostics_.begin(), diagnostics_.end(), "summon shortcut: " + error + "\n"), 1);
    EXPECT_EQ(saved_pref(), "Control+Alt+KeyK");
    app_->run_on_main_thread([&] {
        // Control+Alt+KeyK was asked three times: when set, and after each restart.
        EXPECT_EQ(desktop_->asked, (std::vector<std::string>{"Control+Backquote", "Control+Alt+KeyK",
                                                             "Control+Alt+KeyK", "Control+Alt+KeyK"}));
        for (auto id : desktop_->bind_threads) EXPECT_EQ(id, std::this_thread::get_id());
    });
}

TEST_F(DesktopBinding, TheDesktopsOwnTriggerIsAnsweredAndNullWithoutOne) {
    start_with_desktop();
    // get_summon_trigger answers the desktop's other_trigger, read on each call: null with none,
    // the text once one is set.
    EXPECT_EQ(ok("get_summon_trigger"), nullptr);
    desktop_->trigger = "Meta+V";
    EXPECT_EQ(ok("get_summon_trigger"), "Meta+V");
}

TEST_F(DesktopBinding, EveryChangeOfTheDesktopsTriggerIsSentToThePageOnce) {
    start_with_desktop();
    ASSERT_TRUE(wait_until_bound("Control+Backquote"));
    // Each change goes out as one summon-trigger event. Binding anew in between does not make a
    // later change go out twice, so exactly two payloads arrive, the second null.
    app_->run_on_main_thread([&] { desktop_->change_trigger("Meta+V"); });
    // Bound anew: the change that follows is still sent, and once.
    EXPECT_EQ(ok("set_summon_shortcut", R"({"spec":"Control+Alt+KeyK"})"), nullptr);
    app_->run_on_main_thread([&] { desktop_->change_trigger(std::nullopt); });
    std::vector<nlohmann::json> sent;
    for (const auto& event : app_->events())
        if (event.name == "summon-trigger") sent.push_back(event.payload);
    EXPECT_EQ(sent, (std::vector<nlohmann::json>{"Meta+V", nullptr}));
}

TEST_F(DesktopBinding, TheMainThreadIsNeverMadeToWaitForTheDesktop) {
    start_with_desktop();
    Result<void> registered = success();
    auto keys = platform::parse_shortcut("Alt+KeyQ");
    // Waiting for the desktop's answer on the main thread would deadlock, so register_summon_keys
    // called there fails at once with this message.
    app_->run_on_main_thread([&] { registered = desktop::register_summon_keys(app_, *keys); });
    ASSERT_FALSE(registered.ok());
    EXPECT_EQ(registered.error(),
              "Unable to register hotkey: the desktop's answer cannot be awaited on the main thread");
}

TEST_F(DesktopBinding, WaitingForTheDesktopHoldsNoPoolThread) {
    start_with_desktop();
    ASSERT_TRUE(wait_until_bound("Control+Backquote"));
    // A dialog nobody answers, asked more times than the blocking pool has threads.
    desktop_->hold = true;
    std::vector<AnswerLog> answers(6);
    const std::string letters = "ABCDEF";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        commands::CommandCall call;
        call.name = "set_summon_shortcut";
        call.arguments = *commands::parse_arguments(R"({"spec":"Control+Alt+Key)" + letters.substr(i, 1) + R"("})");
        call.app = app_;
        call.respond = answers[i].responder();
        ASSERT_TRUE(commands::dispatch_command(std::move(call)));
    }
    ASSERT_TRUE(wait_for([&] {
        std::size_t asked = 0;
        app_->run_on_main_thread([&] { asked = desktop_->asked.size(); });
        // 1 + 6: the start-up bind plus one request per call.
        return asked == 1 + answers.size();
    }));

    auto pool_ran = std::make_shared<std::promise<void>>();
    auto ran = pool_ran->get_future();
    // A task posted to the blocking pool still runs within 20 s, so the six waiting calls hold no
    // pool thread.
    asio::post(commands::blocking_pool(), [pool_ran] { pool_ran->set_value(); });
    EXPECT_EQ(ran.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    // The desktop answers the last keys asked for (the calls run side by side, in any order):
    // they are bound and saved.
    std::string last_asked;
    app_->run_on_main_thread([&] {
        last_asked = desktop_->asked.back();
        // Only the newest pending request can be answered. Its call is the one that succeeds and
        // saves.
        desktop_->answer();
    });
    // The last letter of the asked text ("...KeyC" gives C) finds that call's index in `letters`.
    auto last = answers[letters.find(last_asked.back())].first();
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->first.ok) << last->first.json;
    EXPECT_EQ(saved_pref(), last_asked);
}

// On the key-grab platform there is no desktop trigger, so the answer is null.
TEST_F(WindowCommands, NoDesktopTriggerIsAnsweredOnTheKeyGrab) { EXPECT_EQ(ok("get_summon_trigger"), nullptr); }

}  // namespace
}  // namespace pastorium::app_test
