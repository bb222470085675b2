#pragma once
// Bodies of the privacy guard's commands: the tallies of skipped and refused
// copies, the kinds kept for the run, the IBAN switch and the never-capture list.
#include "commands/command_context.h"

namespace pastorium::commands::guard_bodies {

CommandAnswer privacy_skips(const CommandContext& context);
CommandAnswer privacy_skip_sources(const CommandContext& context);
CommandAnswer guard_refused(const CommandContext& context);
CommandAnswer guard_keep_kind(const CommandContext& context);
CommandAnswer get_guard_iban(const CommandContext& context);
CommandAnswer set_guard_iban(const CommandContext& context);
CommandAnswer get_never_capture(const CommandContext& context);
CommandAnswer set_never_capture(const CommandContext& context);

}  // namespace pastorium::commands::guard_bodies
