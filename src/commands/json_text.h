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

struct ParsedArguments {
    Json value;
    // Names given twice inside an object, by the object's path from the root
    // ("" for the root, "/settings" for the member settings; arrays add "/#").
    std::map<std::string, std::set<std::string>> repeated_members;
};

Result<ParsedArguments> parse_arguments(std::string_view text);

// The member's value with the repeated names found inside it.
ParsedArguments member_arguments(const ParsedArguments& parsed, const std::string& member);

}  // namespace pastorium::commands
