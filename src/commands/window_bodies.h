#pragma once
// Bodies of the window and summon-shortcut commands, and the registration of
// the summon shortcut with the page's message keys for its failures.
#include "commands/command_context.h"

namespace pastorium::commands::window_bodies {

// Parses and registers the text; failures are "error.summon.invalid" or
// "error.summon.taken", and the shortcut registered before stays either way.
Result<void> register_summon_shortcut(const platform::AppHandlePtr& app, const std::string& text);
// The same without waiting for a desktop that binds the shortcut itself: `done`
// has the outcome, on the main thread when the desktop answers.
void register_summon_shortcut_then(const platform::AppHandlePtr& app, const std::string& text,
                                   std::function<void(Result<void>)> done);

CommandAnswer hide_window(const CommandContext& context);
CommandAnswer get_summon_shortcut(const CommandContext& context);
// The desktop's words for the keys it bound when they are not the saved shortcut's, else null.
CommandAnswer get_summon_trigger(const CommandContext& context);
CommandAnswer set_summon_shortcut(const CommandContext& context);

}  // namespace pastorium::commands::window_bodies
