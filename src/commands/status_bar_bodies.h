#pragma once
// Bodies of the status-bar commands: the menu's texts in the page's language.
#include "commands/command_context.h"

namespace pastorium::commands::status_bar_bodies {

CommandAnswer set_tray_labels(const CommandContext& context);

}  // namespace pastorium::commands::status_bar_bodies
