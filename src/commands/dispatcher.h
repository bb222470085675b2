#pragma once
// Matches a command call by name, decodes what the command needs in a fixed
// order, runs its body (synchronously, or as a task of the async runtime) and
// answers the call exactly once.
#include <span>

#include "commands/call.h"

namespace pastorium::commands {

// Decodes the call's state and arguments, runs the body, answers its value or error text.
using CommandBody = CommandAnswer (*)(const CommandCall& call);

struct CommandEntry {
    const char* name;
    bool async;
    CommandBody body;
};

// Every command of the page, each once.
std::span<const CommandEntry> command_table();

// True when the name is a command; the call is then answered (now, or by its
// task). False leaves the call unanswered for `platform::command_not_found_text`.
bool dispatch_command(CommandCall call);

}  // namespace pastorium::commands
