#pragma once
// Bodies of the interface-language commands.
#include "commands/call.h"

namespace pastorium::commands::language_bodies {

CommandAnswer get_ui_language(const CommandCall& call);
CommandAnswer set_ui_language(const CommandCall& call);

}  // namespace pastorium::commands::language_bodies
