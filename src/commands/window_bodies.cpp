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
    // A desktop that binds the shortcut itself may ask the user first: the wait
    // for its answer takes a thread of the blocking pool, not the runtime's.
    asio::post(blocking_pool(), [app = context.app, respond = context.call.respond, spec = std::move(spec).value(),
                                 state = context.state] {
        if (auto registered = register_summon_shortcut(app, spec); !registered)
            return respond(answer_error(registered.error()));
        auto held = state->db.lock();
        if (held.poisoned()) return respond(answer_error(kPoisonedLock));
        respond(answer_result(store::write_pref(*held, desktop::kSummonShortcutPref, spec)));
    });
    return answer_later();
}

}  // namespace pastorium::commands::window_bodies
