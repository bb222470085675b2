#pragma once
// Bodies of the interface-language commands.
#include "commands/command_context.h"

namespace pastorium::commands::language_bodies {

CommandAnswer get_ui_language(const CommandContext& context);
CommandAnswer set_ui_language(const CommandContext& context);

}  // namespace pastorium::commands::language_bodies
