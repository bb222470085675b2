#pragma once
// Bodies of the pause commands.
#include "commands/call.h"

namespace pastorium::commands::pause_bodies {

CommandAnswer get_pause(const CommandCall& call);
CommandAnswer set_pause(const CommandCall& call);

}  // namespace pastorium::commands::pause_bodies
