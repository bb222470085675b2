#pragma once
// Bodies of the pause commands.
#include "commands/command_context.h"

namespace pastorium::commands::pause_bodies {

CommandAnswer get_pause(const CommandContext& context);
CommandAnswer set_pause(const CommandContext& context);

}  // namespace pastorium::commands::pause_bodies
