#pragma once
// Bodies of the history commands: listing, search, item operations and the
// categories' rules.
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

}  // namespace pastorium::commands::history_bodies
