#include "commands/pause_bodies.h"

#include "capture/capture_state.h"
#include "desktop/pause.h"

namespace pastorium::commands::pause_bodies {

using capture::CaptureState;

CommandAnswer get_pause(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<CaptureState>(call, "capture"));
    return answer_ok(desktop::current_pause(**state));
}

CommandAnswer set_pause(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(minutes, args.integer("minutes"));
    TAKE_OR_ANSWER(state, find_state<CaptureState>(call, "capture"));
    return answer_ok(desktop::set_pause(call.app, **state, *minutes));
}

}  // namespace pastorium::commands::pause_bodies
