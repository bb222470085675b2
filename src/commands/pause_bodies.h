#pragma once
// The page's commands for pause and the status-bar menu's texts.
#include "commands/call.h"

namespace pastorium::commands::pause_bodies {

CommandAnswer get_pause(const CommandCall& call);
CommandAnswer set_pause(const CommandCall& call);
CommandAnswer set_tray_labels(const CommandCall& call);

}  // namespace pastorium::commands::pause_bodies
