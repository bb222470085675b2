#include "commands/status_bar_bodies.h"

#include "desktop/status_bar.h"

namespace pastorium::commands::status_bar_bodies {

CommandAnswer set_tray_labels(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(labels, find_state<desktop::TrayLabels>(call, "labels"));
    TAKE_OR_ANSWER(show, args.text("show"));
    TAKE_OR_ANSWER(quit, args.text("quit"));
    TAKE_OR_ANSWER(pause, args.text("pause"));
    TAKE_OR_ANSWER(resume, args.text("resume"));
    return answer_result(desktop::set_tray_labels(*call.app, *show, *quit, *pause, *resume));
}

}  // namespace pastorium::commands::status_bar_bodies
