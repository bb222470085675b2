#pragma once
// One command call from the page, the answer that goes back, and the decoding
// of its arguments in the shell's wording.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/json_text.h"
#include "platform/app_handle.h"

namespace pastorium::commands {

// Compact JSON of the success value, or of the rejection (always a JSON string).
struct CommandAnswer {
    bool ok = false;
    std::string json;
    // The body keeps the call's responder and answers through it later.
    bool later = false;
};

using Responder = std::function<void(CommandAnswer)>;

struct CommandCall {
    std::string name;
    ParsedArguments arguments;
    // The page sent raw bytes rather than JSON arguments.
    bool bytes_payload = false;
    Responder respond;
    platform::AppHandlePtr app;
};

// Reads one argument, failing with "invalid args `{key}` for command `{cmd}`: ...".
class ArgumentReader {
public:
    explicit ArgumentReader(const CommandCall& call) : call_(call) {}

    Result<std::string> text(const char* key) const;
    Result<std::optional<std::string>> optional_text(const char* key) const;
    Result<std::int64_t> integer(const char* key) const;
    Result<std::uint64_t> count(const char* key) const;
    Result<bool> boolean(const char* key) const;
    // The member itself, for arguments with a decoder of their own.
    Result<const Json*> value(const char* key) const;
    // Wraps a decoder's message in the shell's text for `key`.
    Error wrap(const char* key, const std::string& message) const;

private:
    const CommandCall& call_;
};

CommandAnswer answer_ok(const Json& value);
CommandAnswer answer_ok_raw(std::string compact_json);
CommandAnswer answer_error(const std::string& text);
// What a body returns once it has kept `respond` to answer later, exactly once.
CommandAnswer answer_later();

// A body's value as the success answer, or its error text as the rejection.
template <class T>
CommandAnswer answer_result(const Result<T>& result) {
    if (!result) return answer_error(result.error());
    return answer_ok(Json(*result));
}
CommandAnswer answer_result(const Result<void>& result);

// Takes one argument a body needs, in the body's fixed order; the first failure
// answers the call and the body stops there.
#define TAKE_OR_ANSWER(variable, expression) \
    auto variable = (expression);            \
    if (!variable) return ::pastorium::commands::answer_error(variable.error())

}  // namespace pastorium::commands
