#pragma once
// Matches a command call by name, finds the states its entry names, runs its
// body (synchronously, or as a task of the async runtime) and answers the call
// exactly once.
#include <span>

#include "commands/command_context.h"

namespace pastorium::commands {

// Takes the arguments in a fixed order, runs the command, answers its value or error text.
using CommandBody = CommandAnswer (*)(const CommandContext& context);

struct CommandEntry {
    const char* name;
    bool async;
    // Found before the body runs, in this order.
    Needs needs;
    CommandBody body;
};

// Every command of the page, each once.
std::span<const CommandEntry> command_table();

// True when the name is a command; the call is then answered (now, or by its
// task). False leaves the call unanswered for `platform::command_not_found_text`.
bool dispatch_command(CommandCall call);

}  // namespace pastorium::commands
