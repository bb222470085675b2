#pragma once
// Bodies of the capture and transfer commands: putting copies back, the
// picture preview, dragging out, the samples, and the privacy guard's state.
#include "commands/call.h"

namespace pastorium::commands::capture_cmds {

CommandAnswer copy_item(const CommandCall& call);
CommandAnswer paste_item(const CommandCall& call);
CommandAnswer get_image(const CommandCall& call);
CommandAnswer drag_out(const CommandCall& call);
CommandAnswer try_samples(const CommandCall& call);
CommandAnswer privacy_skips(const CommandCall& call);
CommandAnswer privacy_skip_sources(const CommandCall& call);
CommandAnswer guard_refused(const CommandCall& call);
CommandAnswer guard_keep_kind(const CommandCall& call);
CommandAnswer get_guard_iban(const CommandCall& call);
CommandAnswer set_guard_iban(const CommandCall& call);
CommandAnswer get_never_capture(const CommandCall& call);
CommandAnswer set_never_capture(const CommandCall& call);

}  // namespace pastorium::commands::capture_cmds
