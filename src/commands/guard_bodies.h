#pragma once
// Bodies of the privacy guard's commands: the tallies of skipped and refused
// copies, the kinds kept for the run, the IBAN switch and the never-capture list.
#include "commands/call.h"

namespace pastorium::commands::guard_bodies {

CommandAnswer privacy_skips(const CommandCall& call);
CommandAnswer privacy_skip_sources(const CommandCall& call);
CommandAnswer guard_refused(const CommandCall& call);
CommandAnswer guard_keep_kind(const CommandCall& call);
CommandAnswer get_guard_iban(const CommandCall& call);
CommandAnswer set_guard_iban(const CommandCall& call);
CommandAnswer get_never_capture(const CommandCall& call);
CommandAnswer set_never_capture(const CommandCall& call);

}  // namespace pastorium::commands::guard_bodies
