#pragma once
// Bodies of what the program tells the page about itself: its version and the
// platform it runs on.
#include "commands/command_context.h"

namespace pastorium::commands::program_bodies {

CommandAnswer app_version(const CommandContext& context);
CommandAnswer host_platform(const CommandContext& context);

}  // namespace pastorium::commands::program_bodies
