#pragma once
// Bodies of the commands that take copies back out: putting a copy back on
// the pasteboard, the picture preview, dragging out and the samples.
#include "commands/call.h"

namespace pastorium::commands::transfer_bodies {

CommandAnswer copy_item(const CommandCall& call);
CommandAnswer paste_item(const CommandCall& call);
CommandAnswer get_image(const CommandCall& call);
CommandAnswer drag_out(const CommandCall& call);
CommandAnswer try_samples(const CommandCall& call);

}  // namespace pastorium::commands::transfer_bodies
