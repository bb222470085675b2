/*
 * Builds a CommandCall from a page call and hands it to the dispatcher. A name the dispatcher does
 * not know is answered with the platform's not-found text.
 */
#include "commands/page_call.h"

#include "commands/dispatcher.h"
#include "platform/page_protocol.h"

namespace pastorium::commands {
namespace {
void dispatch_or_refuse(CommandCall call) {
    // The name and responder are copied before the call is moved into dispatch_command, because
    // the refusal still needs them afterwards.
    std::string name = call.name;
    Responder respond = call.respond;
    if (!dispatch_command(std::move(call))) respond(answer_error(platform::command_not_found_text(name)));
}
}  // namespace

void call_from_page(const std::string& name, ParsedArguments arguments, platform::AppHandlePtr app, Responder respond) {
    CommandCall call;
    call.name = name;
    call.arguments = std::move(arguments);
    call.app = std::move(app);
    call.respond = std::move(respond);
    dispatch_or_refuse(std::move(call));
}

void call_from_page(const std::string& name, std::string_view arguments_json, platform::AppHandlePtr app,
                    Responder respond) {
    CommandCall call;
    call.name = name;
    call.app = std::move(app);
    call.respond = std::move(respond);
    // A text of only whitespace is not parsed and leaves the call with no arguments.
    if (arguments_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        auto parsed = parse_arguments(arguments_json);
        if (parsed) {
            call.arguments = std::move(parsed).value();
        } else if (refuses_the_call(parsed.error())) {
            call.respond(answer_error(parsed.error()));
            return;
        } else {
            call.bytes_payload = true;
        }
    }
    dispatch_or_refuse(std::move(call));
}

}  // namespace pastorium::commands
