#include "commands/status_bar_bodies.h"

#include "desktop/status_bar.h"
#include "platform/page_protocol.h"

namespace pastorium::commands::status_bar_bodies {

// With the menu's texts the page sends what the window says should it stop loading the page,
// and the page's direction; a shell without that window has nowhere to keep them.
CommandAnswer set_tray_labels(const CommandContext& context) {
    TAKE_OR_ANSWER(show, context.args.text("show"));
    TAKE_OR_ANSWER(quit, context.args.text("quit"));
    TAKE_OR_ANSWER(pause, context.args.text("pause"));
    TAKE_OR_ANSWER(resume, context.args.text("resume"));
    TAKE_OR_ANSWER(stopped, context.args.optional_text("stopped"));
    TAKE_OR_ANSWER(reload, context.args.optional_text("reload"));
    TAKE_OR_ANSWER(direction, context.args.optional_text("direction"));
    if (*direction && **direction != "ltr" && **direction != "rtl")
        return answer_error(context.args.wrap("direction", "expected \"ltr\" or \"rtl\", not \"" + **direction + "\"").text);
    if (auto stopped_page = context.app->state<platform::StoppedPageLabels>()) {
        auto texts = stopped_page->texts.lock();
        if (*stopped) texts->line = **stopped;
        if (*reload) texts->reload = **reload;
        if (*direction) texts->right_to_left = **direction == "rtl";
    }
    return answer_result(desktop::set_tray_labels(*context.app, *context.labels, {.show = *show, .pause = *pause, .quit = *quit, .resume = *resume}));
}

}  // namespace pastorium::commands::status_bar_bodies
