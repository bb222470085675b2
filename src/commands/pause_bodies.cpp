/*
 * Bodies of the pause commands, which read or set the capture state's pause through the desktop
 * module.
 */
#include "commands/pause_bodies.h"

#include "desktop/pause.h"

namespace pastorium::commands::pause_bodies {

CommandAnswer get_pause(const CommandContext& context) { return answer_ok(desktop::current_pause(*context.capture)); }

CommandAnswer set_pause(const CommandContext& context) {
    // A missing or non-integer minutes argument is answered before anything changes.
    TAKE_OR_ANSWER(minutes, context.args.integer("minutes"));
    return answer_ok(desktop::set_pause(context.app, *context.capture, *minutes));
}

}  // namespace pastorium::commands::pause_bodies
