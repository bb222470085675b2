#pragma once
// Bodies of what the program tells the page about itself: its version and the
// platform it runs on.
#include "commands/call.h"

namespace pastorium::commands::program_bodies {

CommandAnswer app_version(const CommandCall& call);
CommandAnswer host_platform(const CommandCall& call);

}  // namespace pastorium::commands::program_bodies
