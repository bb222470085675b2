#pragma once
// Bodies of the desktop commands: start at login, updates and the rating prompt.
#include "commands/call.h"

namespace pastorium::commands::desktop_bodies {

CommandAnswer get_autostart(const CommandCall& call);
CommandAnswer set_autostart(const CommandCall& call);
CommandAnswer update_check(const CommandCall& call);
CommandAnswer update_install(const CommandCall& call);
CommandAnswer rating_moment(const CommandCall& call);
CommandAnswer open_store_review(const CommandCall& call);

}  // namespace pastorium::commands::desktop_bodies
