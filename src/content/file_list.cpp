#include "content/file_list.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace pastorium::content {
namespace {

// Written by hand rather than by nlohmann/json: a path need not be UTF-8, and
// its bytes must pass through unchanged, which the library refuses.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// The reader's own message without its exception-class prefix and position,
// which are given again the common way.
std::string json_message(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (auto colon = text.find(": "); text.starts_with("[json.exception.") && colon != std::string::npos)
        text = text.substr(colon + 2);
    return text;
}

std::string json_error_text(const nlohmann::json::parse_error& error, std::span<const std::uint8_t> json) {
    // `byte` counts from 1 the byte at which the reader stopped.
    std::size_t stop = std::min<std::size_t>(error.byte, json.size());
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < stop; ++i) {
        if (json[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return json_message(error) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

std::string files_to_json(const std::vector<std::string>& paths) {
    std::string json = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) json += ',';
        append_json_string(json, paths[i]);
    }
    json += ']';
    return json;
}

Result<std::vector<std::string>> parse_string_list(std::span<const std::uint8_t> json) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::parse_error& error) {
        return make_error(json_error_text(error, json));
    }
    if (!value.is_array()) return make_error("invalid type: expected a sequence of strings");
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) return make_error("invalid type: expected a string");
        list.push_back(element.get<std::string>());
    }
    return list;
}

}  // namespace pastorium::content
