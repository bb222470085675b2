/*
 * Reproduces the shell JSON reader's wording for values that do not fit, and parses argument text
 * with the library's callback parser while recording repeated object keys. describe_value names a
 * value's kind and text as the reader's messages do, and the read_* decoders build their errors on
 * it. parse_arguments first scans the raw text for the byte where nesting reaches
 * kArgumentDepthLimit, then keeps a stack of frames during the parse. Each object frame records
 * keys seen twice, and a finished child object's record is attached under its key in the parent.
 * member_arguments cuts one member and its record out for nested decoding.
 */
#include "commands/json_text.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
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
    // NaN is the only value unequal to itself.
    if (value != value) return "NaN";
    if (value == std::numeric_limits<double>::infinity()) return "inf";
    if (value == -std::numeric_limits<double>::infinity()) return "-inf";
    char buffer[400];
    // Fixed format with no precision gives the shortest round-trip digits and no exponent: 1e21
    // prints as 1 followed by 21 zeros. The buffer is larger than the fixed text of any finite
    // double, and to_string is only a fallback for a failed conversion.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(value);
    // Whole numbers get a decimal point, so 7 becomes "7.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string describe_value(const Json& value) {
    switch (value.type()) {
        // The string 7 becomes: string "7", with the quotes escaped by debug_quote.
        case Json::value_t::string: return "string " + debug_quote(value.get_ref<const std::string&>());
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "map";
        case Json::value_t::array: return "sequence";
        // Any other kind of value is described as "unit".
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
    // Integers the library stores as unsigned are accepted up to INT64_MAX. Above that the error
    // is an invalid value, not an invalid type: 9223372036854775808 gives "invalid value: integer
    // `9223372036854775808`, expected i64". Floats such as 5.0 and all non-numbers are invalid
    // types.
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
    // The mirror of read_i64: a negative integer is an invalid value, so -1 gives "invalid value:
    // integer `-1`, expected usize".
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

namespace {

constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// The byte at which the first container that is kArgumentDepthLimit deep
// opens, outside strings; none when the text never nests that deep. Where the
// text before it is valid JSON, this is where the reader reaches that depth.
std::optional<std::size_t> too_deep_at(std::string_view text) {
    // Brackets are counted only outside strings. A backslash skips the next byte, so an escaped
    // quote does not end a string. Closers at depth 0 are ignored, so stray closers cannot drive
    // the depth negative. With the limit at 128, a text of 128 consecutive '[' returns index 127.
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth == kArgumentDepthLimit) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// "at line L column C" of a byte, counted as the shell's reader counts: lines
// from 1, columns in bytes from 1.
std::string position_text(std::string_view text, std::size_t at) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start + 1);
}

// A tag thrown from the callback to stop the parse, caught apart from the library's own
// exceptions.
struct DepthReached {};

}  // namespace

Result<ParsedArguments> parse_arguments(std::string_view text) {
    // One frame per open container. The key is the last member name read, used to attach a
    // finished child's record under it.
    struct Frame {
        bool is_object;
        std::string key;
        std::set<std::string> seen;
        RepeatedMembers repeated;
    };
    try {
        // The callback stops the parse at the depth limit only when this scan has found such a
        // byte, and the error reports the scanned position.
        std::optional<std::size_t> deep_at = too_deep_at(text);
        ParsedArguments parsed;
        std::vector<Frame> frames;
        auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed_value) {
            using Event = Json::parse_event_t;
            switch (event) {
                case Event::object_start:
                case Event::array_start:
                    // frames.size() + 1 is the depth this container would reach. With the limit at
                    // 128, the opener met while 127 frames are open throws, matching the byte
                    // too_deep_at returned.
                    if (deep_at && frames.size() + 1 >= static_cast<std::size_t>(kArgumentDepthLimit))
                        throw DepthReached{};
                    frames.push_back(Frame{event == Event::object_start, {}, {}, {}});
                    break;
                case Event::key: {
                    if (frames.empty()) break;
                    Frame& frame = frames.back();
                    frame.key = parsed_value.get<std::string>();
                    // A second sighting records the name and drops what was recorded inside the
                    // earlier value. For {"a":{"b":1,"b":2},"a":3} the result is names {a} with no
                    // members.
                    if (!frame.seen.insert(frame.key).second) {
                        frame.repeated.names.insert(frame.key);
                        frame.repeated.members.erase(frame.key);  // that value is being replaced
                    }
                    break;
                }
                case Event::object_end:
                case Event::array_end: {
                    if (frames.empty()) break;
                    Frame done = std::move(frames.back());
                    frames.pop_back();
                    bool found_any = !done.repeated.names.empty() || !done.repeated.members.empty();
                    // Only an object child of an object parent is attached, and only when it found
                    // something, so nothing inside an array is recorded. The outermost object's
                    // record becomes parsed.repeated.
                    if (!frames.empty() && frames.back().is_object && done.is_object && found_any)
                        frames.back().repeated.members[frames.back().key] = std::move(done.repeated);
                    else if (frames.empty() && done.is_object)
                        parsed.repeated = std::move(done.repeated);
                    break;
                }
                default:
                    break;
            }
            // Returning true keeps every value in the result.
            return true;
        };
        try {
            parsed.value = Json::parse(text, callback);
        } catch (const DepthReached&) {
            return make_error(std::string(kRecursionLimit) + position_text(text, *deep_at));
        } catch (const Json::exception& error) {  // a syntax error, or a number too large to hold
            return make_error(error.what());
        }
        return parsed;
    } catch (const std::bad_alloc&) {
        return make_error(std::string(kOutOfMemoryText));
    }
}

bool refuses_the_call(std::string_view parse_error) {
    // The recursion error is matched by prefix because it carries a position; the memory error is
    // compared whole.
    return parse_error.starts_with(kRecursionLimit) || parse_error == kOutOfMemoryText;
}

// A missing member, or a value that is not an object, gives a null value and an empty record.
ParsedArguments member_arguments(const ParsedArguments& parsed, const std::string& member) {
    ParsedArguments inner;
    if (parsed.value.is_object()) {
        auto it = parsed.value.find(member);
        if (it != parsed.value.end()) inner.value = *it;
    }
    if (auto found = parsed.repeated.members.find(member); found != parsed.repeated.members.end())
        inner.repeated = found->second;
    return inner;
}

}  // namespace pastorium::commands
