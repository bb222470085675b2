#pragma once
// The one way a call from the page reaches the dispatcher. The real web view's
// bridge and the test harness both come through here, so a name that is no
// command and arguments that cannot be read are answered the same everywhere.
#include <string>
#include <string_view>

#include "commands/call.h"

namespace pastorium::commands {

// Answers the call exactly once through `respond` (now, or from an async
// task): "Command <name> not found" for an unknown name; an argument text that
// is not JSON reaches the command as a bytes payload, so each argument it
// needs is refused in the dispatcher's wording; one nested too deep or too
// large to hold is answered with the reader's text. An empty text means no arguments.
void call_from_page(const std::string& name, std::string_view arguments_json, platform::AppHandlePtr app,
                    Responder respond);

// The same for arguments the caller has already parsed (repeated names kept).
void call_from_page(const std::string& name, ParsedArguments arguments, platform::AppHandlePtr app, Responder respond);

}  // namespace pastorium::commands
