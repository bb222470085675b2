#include "commands/window_bodies.h"

#include <asio/post.hpp>

#include "commands/runtime.h"
#include "common/i18n_error.h"
#include "desktop/main_window.h"
#include "desktop/summon.h"

namespace pastorium::commands::window_bodies {

Result<void> register_summon_shortcut(const platform::AppHandlePtr& app, const std::string& text) {
    auto keys = platform::parse_shortcut(text);
    if (!keys) return make_error(make_i18n_error("error.summon.invalid", {{"shortcut", text}}));
    auto registered = desktop::register_summon_keys(app, *keys);
    if (!registered)
        return make_error(make_i18n_error("error.summon.taken", {{"error", registered.error()}, {"shortcut", text}}));
    return success();
}

CommandAnswer hide_window(const CommandCall& call) {
    if (call.app) desktop::hide_main_window(*call.app);
    return answer_ok(nullptr);
}

CommandAnswer get_summon_shortcut(const CommandCall& call) {
    auto state = call.app ? call.app->state<store::AppState>() : nullptr;
    return answer_ok(state ? desktop::load_summon_shortcut(*state) : std::string(desktop::kDefaultSummonShortcut));
}

CommandAnswer get_summon_trigger(const CommandCall& call) {
    auto trigger = call.app ? desktop::summon_desktop_trigger(*call.app) : std::nullopt;
    return trigger ? answer_ok(*trigger) : answer_ok(nullptr);
}

CommandAnswer set_summon_shortcut(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(spec, args.text("spec"));
    TAKE_OR_ANSWER(state, find_state<store::AppState>(call, "state"));
    // A desktop that binds the shortcut itself may ask the user first: the wait
    // for its answer takes a thread of the blocking pool, not the runtime's.
    asio::post(blocking_pool(), [app = call.app, respond = call.respond, spec = std::move(spec).value(),
                                 state = std::move(state).value()] {
        if (auto registered = register_summon_shortcut(app, spec); !registered)
            return respond(answer_error(registered.error()));
        auto held = state->db.lock();
        if (held.poisoned()) return respond(answer_error(kPoisonedLock));
        respond(answer_result(store::write_pref(*held, desktop::kSummonShortcutPref, spec)));
    });
    return answer_later();
}

}  // namespace pastorium::commands::window_bodies
