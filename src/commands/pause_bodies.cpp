#include "commands/pause_bodies.h"

#include "capture/capture_state.h"
#include "desktop/pause.h"
#include "desktop/status_bar.h"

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

CommandAnswer set_tray_labels(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(labels, find_state<desktop::TrayLabels>(call, "labels"));
    TAKE_OR_ANSWER(show, args.text("show"));
    TAKE_OR_ANSWER(quit, args.text("quit"));
    TAKE_OR_ANSWER(pause, args.text("pause"));
    TAKE_OR_ANSWER(resume, args.text("resume"));
    return answer_result(desktop::set_tray_labels(*call.app, *show, *quit, *pause, *resume));
}

}  // namespace pastorium::commands::pause_bodies
