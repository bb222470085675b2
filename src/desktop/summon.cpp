#include "desktop/summon.h"

#include "desktop/main_window.h"

namespace pastorium::desktop {

std::string load_summon_shortcut(store::AppState& state) {
    std::optional<std::string> saved;
    {
        auto held = state.db.lock();
        if (held.poisoned()) return kDefaultSummonShortcut;
        auto read = store::query_pref(*held, kSummonShortcutPref);
        if (read) saved = std::move(read).value();
    }
    return saved ? *saved : kDefaultSummonShortcut;
}

Result<void> register_summon_keys(const platform::AppHandlePtr& app, const platform::ShortcutKeys& keys) {
    auto shortcuts = app->state<platform::GlobalShortcuts>();
    if (!shortcuts) return make_error("Unable to register hotkey: no global-shortcut service is running");
    // The handler holds the shell weakly: the shell owns the service that owns the handler.
    std::weak_ptr<platform::AppHandle> weak_app = app;
    auto handler = [weak_app](platform::ShortcutState state) {
        if (auto app = weak_app.lock()) summon_shortcut_handler(*app, state);
    };
    Result<void> registered = success();
    app->run_on_main_thread([&] {
        auto current = app->state<SummonKeys>();
        if (!current) {
            current = std::make_shared<SummonKeys>();
            app->states().manage(current);
        }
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

void summon_shortcut_handler(platform::AppHandle& app, platform::ShortcutState state) {
    if (state == platform::ShortcutState::pressed) toggle_main_window(app);
}

}  // namespace pastorium::desktop
