#pragma once
// The JSON reader's own wording for values that do not fit what a command
// expects ("invalid type: string \"7\", expected i64"), and a parser that
// remembers which object members were given twice.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace pastorium::commands {

using Json = nlohmann::ordered_json;

// "string \"7\"", "integer `5`", "floating point `7.0`", "boolean `true`", "null", "map", "sequence".
std::string describe_value(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);

// Decoders in the reader's wording; the error is the part after "invalid args ...: ".
Result<std::int64_t> read_i64(const Json& value);
Result<std::uint64_t> read_usize(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::string> read_string(const Json& value);

// Names given twice inside one object, and the same for each of its members
// that is an object; a repeated member's earlier value is dropped (the last
// one is kept), and so is what was found inside it.
struct RepeatedMembers {
    std::set<std::string> names;
    std::map<std::string, RepeatedMembers> members;
};

struct ParsedArguments {
    Json value;
    RepeatedMembers repeated;
};

// The shell's reader nests no deeper than this: the opening bracket that would
// make it this deep is refused with "recursion limit exceeded at line L column C".
inline constexpr int kArgumentDepthLimit = 128;

// The answer when memory runs out while a call's arguments are read or its body runs.
inline constexpr std::string_view kOutOfMemoryText = "memory allocation failed";

// Reads an argument text in time and memory linear in its length. Errors: the
// reader's syntax errors, the recursion limit, or running out of memory.
Result<ParsedArguments> parse_arguments(std::string_view text);

// Whether a parse error is one the shell's reader answers the call with before
// any command sees it (too deep, too large to hold) rather than a syntax error.
bool refuses_the_call(std::string_view parse_error);

// The member's value with the repeated names found inside it.
ParsedArguments member_arguments(const ParsedArguments& parsed, const std::string& member);

}  // namespace pastorium::commands
