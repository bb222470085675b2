#pragma once
// Bodies of the window and summon-shortcut commands, and the registration of
// the summon shortcut with the page's message keys for its failures.
#include "commands/call.h"

namespace pastorium::commands::window_bodies {

// Parses and registers the text; failures are "error.summon.invalid" or
// "error.summon.taken", and the shortcut registered before stays either way.
Result<void> register_summon_shortcut(const platform::AppHandlePtr& app, const std::string& text);

CommandAnswer hide_window(const CommandCall& call);
CommandAnswer get_summon_shortcut(const CommandCall& call);
// The desktop's words for the keys it bound when they are not the saved shortcut's, else null.
CommandAnswer get_summon_trigger(const CommandCall& call);
CommandAnswer set_summon_shortcut(const CommandCall& call);

}  // namespace pastorium::commands::window_bodies
