#include "commands/json_text.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

namespace pastorium::commands {
namespace {

// Debug-quoted as the reader writes strings in its messages.
std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[12];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Shortest round-trip digits, never an exponent, always a decimal point.
std::string float_text(double value) {
    if (value != value) return "NaN";
    if (value == std::numeric_limits<double>::infinity()) return "inf";
    if (value == -std::numeric_limits<double>::infinity()) return "-inf";
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(value);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return "string " + debug_quote(value.get_ref<const std::string&>());
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "map";
        case Json::value_t::array: return "sequence";
        default: return "unit";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return "invalid value: " + describe_value(value) + ", expected " + std::string(expected);
}

Result<std::int64_t> read_i64(const Json& value) {
    if (value.type() == Json::value_t::number_integer) return value.get<std::int64_t>();
    if (value.type() == Json::value_t::number_unsigned) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return make_error(invalid_value(value, "i64"));
        return static_cast<std::int64_t>(number);
    }
    return make_error(invalid_type(value, "i64"));
}

Result<std::uint64_t> read_usize(const Json& value) {
    if (value.type() == Json::value_t::number_unsigned) return value.get<std::uint64_t>();
    if (value.type() == Json::value_t::number_integer) {
        auto number = value.get<std::int64_t>();
        if (number < 0) return make_error(invalid_value(value, "usize"));
        return static_cast<std::uint64_t>(number);
    }
    return make_error(invalid_type(value, "usize"));
}

Result<bool> read_bool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return make_error(invalid_type(value, "a boolean"));
}

Result<std::string> read_string(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return make_error(invalid_type(value, "a string"));
}

Result<ParsedArguments> parse_arguments(std::string_view text) {
    ParsedArguments parsed;
    struct Frame {
        bool is_object;
        std::string path;
        std::string current_key;
        std::set<std::string> names;
    };
    std::vector<Frame> frames;

    auto callback = [&](int /*depth*/, nlohmann::detail::parse_event_t event, Json& parsed_value) {
        using Event = nlohmann::detail::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                std::string path;
                if (!frames.empty())
                    path = frames.back().path + "/" + (frames.back().is_object ? frames.back().current_key : "#");
                frames.push_back(Frame{event == Event::object_start, std::move(path), {}, {}});
                break;
            }
            case Event::object_end:
            case Event::array_end:
                if (!frames.empty()) frames.pop_back();
                break;
            case Event::key: {
                if (frames.empty()) break;
                Frame& frame = frames.back();
                frame.current_key = parsed_value.get<std::string>();
                if (!frame.names.insert(frame.current_key).second)
                    parsed.repeated_members[frame.path].insert(frame.current_key);
                break;
            }
            default:
                break;
        }
        return true;
    };
    try {
        parsed.value = Json::parse(text, callback);
    } catch (const Json::exception& error) {  // a syntax error, or a number too large to hold
        return make_error(error.what());
    }
    return parsed;
}

ParsedArguments member_arguments(const ParsedArguments& parsed, const std::string& member) {
    ParsedArguments inner;
    if (parsed.value.is_object()) {
        auto it = parsed.value.find(member);
        if (it != parsed.value.end()) inner.value = *it;
    }
    std::string prefix = "/" + member;
    for (const auto& [path, names] : parsed.repeated_members) {
        if (path == prefix)
            inner.repeated_members[""] = names;
        else if (path.rfind(prefix + "/", 0) == 0)
            inner.repeated_members[path.substr(prefix.size())] = names;
    }
    return inner;
}

}  // namespace pastorium::commands
