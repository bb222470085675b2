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

CommandAnswer set_summon_shortcut(const CommandContext& context) {
    TAKE_OR_ANSWER(spec, context.args.text("spec"));
    // A desktop that binds the shortcut itself may ask the user first: no thread
    // waits for its answer, which comes on the main loop. Saving it takes the
    // database lock, so it goes to the blocking pool, never the main thread.
    register_summon_shortcut_then(context.app, *spec,
                             [respond = context.call.respond, spec = *spec, state = context.state](Result<void> registered) {
                                 if (!registered) return respond(answer_error(registered.error()));
                                 asio::post(blocking_pool(), [respond, spec, state] {
                                     auto held = state->db.lock();
                                     if (held.poisoned()) return respond(answer_error(kPoisonedLock));
                                     respond(answer_result(store::write_pref(*held, desktop::kSummonShortcutPref, spec)));
                                 });
                             });
    return answer_later();
}

}  // namespace pastorium::commands::window_bodies
