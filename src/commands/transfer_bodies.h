#pragma once
// Bodies of the commands that take copies back out: putting a copy back on
// the pasteboard, the picture preview, dragging out and the samples.
#include "commands/command_context.h"

namespace pastorium::commands::transfer_bodies {

CommandAnswer copy_item(const CommandContext& context);
CommandAnswer paste_item(const CommandContext& context);
CommandAnswer get_image(const CommandContext& context);
CommandAnswer drag_out(const CommandContext& context);
CommandAnswer try_samples(const CommandContext& context);

}  // namespace pastorium::commands::transfer_bodies
