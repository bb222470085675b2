#pragma once
// Bodies of the desktop commands: start at login, updates and the rating prompt.
#include "commands/command_context.h"

namespace pastorium::commands::desktop_bodies {

CommandAnswer get_autostart(const CommandContext& context);
CommandAnswer set_autostart(const CommandContext& context);
CommandAnswer update_check(const CommandContext& context);
CommandAnswer update_install(const CommandContext& context);
CommandAnswer rating_moment(const CommandContext& context);
CommandAnswer open_store_review(const CommandContext& context);

}  // namespace pastorium::commands::desktop_bodies
