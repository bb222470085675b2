#include "commands/window_bodies.h"

#include <asio/post.hpp>

#include "commands/runtime.h"
#include "common/i18n_error.h"
#include "desktop/main_window.h"
#include "desktop/summon.h"

namespace pastorium::commands::window_bodies {

namespace {

Result<void> taken(const Result<void>& registered, const std::string& text) {
    if (registered) return success();
    return make_error(make_i18n_error("error.summon.taken", {{"error", registered.error()}, {"shortcut", text}}));
}

}  // namespace

Result<void> register_summon_shortcut(const platform::AppHandlePtr& app, const std::string& text) {
    auto keys = platform::parse_shortcut(text);
    if (!keys) return make_error(make_i18n_error("error.summon.invalid", {{"shortcut", text}}));
    return taken(desktop::register_summon_keys(app, *keys), text);
}

void register_summon_shortcut_then(const platform::AppHandlePtr& app, const std::string& text,
                                   std::function<void(Result<void>)> done) {
    auto keys = platform::parse_shortcut(text);
    if (!keys) return done(make_error(make_i18n_error("error.summon.invalid", {{"shortcut", text}})));
    desktop::register_summon_keys(app, *keys,
                                  [text, done = std::move(done)](Result<void> registered) { done(taken(registered, text)); });
}

CommandAnswer hide_window(const CommandContext& context) {
    if (context.app) desktop::hide_main_window(*context.app);
    return answer_ok(nullptr);
}

CommandAnswer get_summon_shortcut(const CommandContext& context) {
    return answer_ok(desktop::load_summon_shortcut(context.state.get()));
}

CommandAnswer get_summon_trigger(const CommandContext& context) {
    auto trigger = context.app ? desktop::summon_desktop_trigger(*context.app) : std::nullopt;
    return trigger ? answer_ok(*trigger) : answer_ok(nullptr);
}

namespace {

CommandAnswer save_summon_shortcut(store::AppState& state, const std::string& spec) {
    auto held = state.db.lock();
    if (held.poisoned()) return answer_error(kPoisonedLock);
    return answer_result(store::write_pref(*held, desktop::kSummonShortcutPref, spec));
}

}  // namespace

CommandAnswer set_summon_shortcut(const CommandContext& context) {
    TAKE_OR_ANSWER(spec, context.args.text("spec"));
    if (!context.app->state<platform::DesktopShortcuts>()) {
        // The key grab answers as soon as the main thread has made it.
        asio::post(blocking_pool(), [app = context.app, respond = context.call.respond, spec = std::move(spec).value(),
                                     state = context.state]() mutable {
            auto registered = register_summon_shortcut(app, spec);
            auto answer = registered ? save_summon_shortcut(*state, spec) : answer_error(registered.error());
            // The caller may end the program once answered: nothing of it is held past the answer.
            app.reset();
            state.reset();
            respond(std::move(answer));
        });
        return answer_later();
    }
    // A desktop that binds the shortcut itself may ask the user first: no thread
    // waits for its answer, which comes on the main loop. Saving it takes the
    // database lock, so it goes to the blocking pool, never the main thread.
    auto save = [respond = context.call.respond, spec = *spec, state = context.state](Result<void> registered) mutable {
        if (!registered) return respond(answer_error(registered.error()));
        asio::post(blocking_pool(), [respond = std::move(respond), spec = std::move(spec), state = std::move(state)]() mutable {
            auto saved = save_summon_shortcut(*state, spec);
            // The caller may end the program once answered: nothing of it is held past the answer.
            state.reset();
            respond(std::move(saved));
        });
    };
    register_summon_shortcut_then(context.app, *spec, std::move(save));
    return answer_later();
}

}  // namespace pastorium::commands::window_bodies
