#include "commands/language_bodies.h"

#include "commands/language.h"
#include "store/database.h"

namespace pastorium::commands::language_bodies {

using store::AppState;

CommandAnswer get_ui_language(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    return answer_ok(commands::get_ui_language((*state)->db));
}

CommandAnswer set_ui_language(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(choice, args.text("choice"));
    return answer_result(commands::set_ui_language((*state)->db, *choice));
}

}  // namespace pastorium::commands::language_bodies
