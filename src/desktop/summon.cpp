/*
 * Registers the keys that summon the main window, either by grabbing them through the
 * global-shortcut service or, where a DesktopShortcuts service exists, by asking the desktop,
 * which answers later through the main loop. The waiting overload wraps that answer in a promise
 * with a timeout and refuses to wait on the main thread. The last keys that worked live in
 * SummonKeys, so a refused choice can fall back to them.
 */
#include "desktop/summon.h"

#include <atomic>
#include <future>
#include <thread>

#include "desktop/main_window.h"
#include "platform/page_events.h"

namespace pastorium::desktop {
namespace {

// Past the desktop's own limit, a caller stops waiting for an answer that never came.
constexpr auto kDesktopAnswerWait = platform::kDesktopBindLimit + std::chrono::seconds(5);

std::function<void(platform::ShortcutState)> summon_handler(const platform::AppHandlePtr& app) {
    // The handler holds the shell weakly: the shell owns the service that owns the handler.
    std::weak_ptr<platform::AppHandle> weak_app = app;
    // Once the shell is gone the lock fails and a press is ignored.
    return [weak_app](platform::ShortcutState state) {
        if (auto app = weak_app.lock()) summon_shortcut_handler(*app, state);
    };
}

// The page hears of every change of the desktop's words for the keys.
std::function<void()> trigger_follower(const platform::AppHandlePtr& app) {
    std::weak_ptr<platform::AppHandle> weak_app = app;
    return [weak_app] {
        auto app = weak_app.lock();
        auto desktop = app ? app->state<platform::DesktopShortcuts>() : nullptr;
        // Without a shell or a desktop service the change is dropped; otherwise the page gets the
        // desktop's words, or null when it has none.
        if (!desktop) return;
        auto trigger = desktop->other_trigger();
        (void)app->emit(platform::kSummonTriggerEvent, trigger ? nlohmann::json(*trigger) : nlohmann::json(nullptr));
    };
}

Result<void> grab_keys(const platform::AppHandlePtr& app, const platform::ShortcutKeys& keys) {
    auto shortcuts = app->state<platform::GlobalShortcuts>();
    if (!shortcuts) return make_error("Unable to register hotkey: no global-shortcut service is running");
    auto handler = summon_handler(app);
    Result<void> registered = success();
    // The lambda captures locals by reference and `registered` is read afterwards, so this relies
    // on run_on_main_thread having run it before it returns.
    app->run_on_main_thread([&] {
        auto current = app->state<SummonKeys>();
        // Created on the first registration and handed to the shell's states, so later calls find
        // it.
        if (!current) {
            current = std::make_shared<SummonKeys>();
            app->states().manage(current);
        }
        // Every shortcut the program holds is dropped, not only the summon keys.
        shortcuts->unregister_all();
        registered = shortcuts->register_shortcut(keys, handler);
        if (registered)
            current->keys = keys;
        else if (current->keys)
            // A refused choice must not cost the user the shortcut that worked.
            (void)shortcuts->register_shortcut(*current->keys, handler);
    });
    return registered;
}

}  // namespace

// The lock is held only for the query; a failed query leaves `saved` empty and the default is
// returned.
std::string load_summon_shortcut(store::AppState* state) {
    if (!state) return kDefaultSummonShortcut;
    std::optional<std::string> saved;
    {
        auto held = state->db.lock();
        if (held.poisoned()) return kDefaultSummonShortcut;
        auto read = store::query_pref(*held, kSummonShortcutPref);
        if (read) saved = std::move(read).value();
    }
    return saved ? *saved : kDefaultSummonShortcut;
}

void register_summon_keys(const platform::AppHandlePtr& app, const platform::ShortcutKeys& keys,
                          std::function<void(Result<void>)> done) {
    auto desktop = app->state<platform::DesktopShortcuts>();
    // Without a desktop service the grab answers at once, so `done` runs before this returns.
    if (!desktop) return done(grab_keys(app, keys));
    app->run_on_main_thread([&] {
        desktop->follow_trigger(trigger_follower(app));
        desktop->bind(keys, summon_handler(app), std::move(done));
    });
}

Result<void> register_summon_keys(const platform::AppHandlePtr& app, const platform::ShortcutKeys& keys) {
    if (!app->state<platform::DesktopShortcuts>()) return grab_keys(app, keys);
    // `given` lets only the first answer reach the promise; a second set_value would throw.
    struct Answer {
        std::promise<Result<void>> promise;
        std::atomic<bool> given{false};
    };
    auto answer = std::make_shared<Answer>();
    auto answered = answer->promise.get_future();
    bool on_main_thread = false;
    const auto caller = std::this_thread::get_id();
    // Detects whether the caller is the main thread; on_main_thread is read afterwards, so the
    // probe must have run by then.
    app->run_on_main_thread([&] {
        // The answer comes through the main loop, which a waiting main thread would hold up.
        on_main_thread = std::this_thread::get_id() == caller;
    });
    if (on_main_thread)
        return make_error("Unable to register hotkey: the desktop's answer cannot be awaited on the main thread");
    // The callback owns the Answer through the shared_ptr, so an answer arriving after a timed-out
    // wait still has a live promise to go to.
    register_summon_keys(app, keys, [answer](Result<void> bound) {
        if (!answer->given.exchange(true)) answer->promise.set_value(std::move(bound));
    });
    if (answered.wait_for(kDesktopAnswerWait) != std::future_status::ready) {
        // Truncated to whole seconds: a limit of 25 s gives a 30 s wait, reported as "30 s".
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kDesktopAnswerWait).count();
        return make_error("Unable to register hotkey: the desktop did not answer within " + std::to_string(seconds) +
                          " s");
    }
    return answered.get();
}

std::optional<std::string> summon_desktop_trigger(platform::AppHandle& app) {
    auto desktop = app.state<platform::DesktopShortcuts>();
    if (!desktop) return std::nullopt;
    std::optional<std::string> trigger;
    app.run_on_main_thread([&] { trigger = desktop->other_trigger(); });
    return trigger;
}

void summon_shortcut_handler(platform::AppHandle& app, platform::ShortcutState state) {
    if (state == platform::ShortcutState::pressed) toggle_main_window(app);
}

}  // namespace pastorium::desktop
