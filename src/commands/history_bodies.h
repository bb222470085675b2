#pragma once
// Bodies of the history commands: listing, search, item operations, rules,
// language, version and platform.
#include "commands/call.h"

namespace pastorium::commands::history_bodies {

CommandAnswer list_items(const CommandCall& call);
CommandAnswer search_items(const CommandCall& call);
CommandAnswer counts(const CommandCall& call);
CommandAnswer get_text(const CommandCall& call);
CommandAnswer set_pinned(const CommandCall& call);
CommandAnswer delete_item(const CommandCall& call);
CommandAnswer clear_category(const CommandCall& call);
CommandAnswer get_settings(const CommandCall& call);
CommandAnswer set_settings(const CommandCall& call);
CommandAnswer get_ui_language(const CommandCall& call);
CommandAnswer set_ui_language(const CommandCall& call);
CommandAnswer app_version(const CommandCall& call);
CommandAnswer host_platform(const CommandCall& call);

}  // namespace pastorium::commands::history_bodies
