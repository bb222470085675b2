#pragma once
// Bodies of the history commands: listing, search, item operations and the
// categories' rules.
#include "commands/command_context.h"

namespace pastorium::commands::history_bodies {

CommandAnswer list_items(const CommandContext& context);
CommandAnswer search_items(const CommandContext& context);
CommandAnswer counts(const CommandContext& context);
CommandAnswer get_text(const CommandContext& context);
CommandAnswer set_pinned(const CommandContext& context);
CommandAnswer delete_item(const CommandContext& context);
CommandAnswer clear_category(const CommandContext& context);
CommandAnswer get_settings(const CommandContext& context);
CommandAnswer set_settings(const CommandContext& context);

}  // namespace pastorium::commands::history_bodies
