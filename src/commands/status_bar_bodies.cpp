#include "commands/status_bar_bodies.h"

#include "desktop/status_bar.h"

namespace pastorium::commands::status_bar_bodies {

CommandAnswer set_tray_labels(const CommandContext& context) {
    TAKE_OR_ANSWER(show, context.args.text("show"));
    TAKE_OR_ANSWER(quit, context.args.text("quit"));
    TAKE_OR_ANSWER(pause, context.args.text("pause"));
    TAKE_OR_ANSWER(resume, context.args.text("resume"));
    return answer_result(desktop::set_tray_labels(*context.app, *context.labels, {.show = *show, .pause = *pause, .quit = *quit, .resume = *resume}));
}

}  // namespace pastorium::commands::status_bar_bodies
