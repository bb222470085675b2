/*
 * Bodies of the interface-language commands: each reads or writes the choice in the shared
 * database held by the context's state.
 */
#include "commands/language_bodies.h"

#include "commands/language.h"
#include "store/database.h"

namespace pastorium::commands::language_bodies {

CommandAnswer get_ui_language(const CommandContext& context) {
    return answer_ok(commands::get_ui_language(context.state->db));
}

CommandAnswer set_ui_language(const CommandContext& context) {
    // A missing or non-text choice is answered here, before the database is touched.
    TAKE_OR_ANSWER(choice, context.args.text("choice"));
    return answer_result(commands::set_ui_language(context.state->db, *choice));
}

}  // namespace pastorium::commands::language_bodies
