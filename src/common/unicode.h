#pragma once
// Text helpers shared by search, capture and the guard: Unicode white-space
// trimming, the full Unicode lower-case mapping, ASCII-only case folding,
// UTF-8 decoding with the standard's maximal-subpart rule, and Latin-1 to UTF-8.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium::unicode {

// Drops leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view utf8);

// The Unicode full lower-case mapping (final sigma included) of valid UTF-8.
std::string lower_full(std::string_view utf8);

// Folds only A-Z.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Strict decoding: the text itself, or "invalid utf-8 sequence of {n} bytes
// from index {i}" / "incomplete utf-8 byte sequence from index {i}".
Result<std::string> decode_utf8_strict(std::string_view bytes);

// The strict decoder's error text for invalid bytes, or nothing when they are valid UTF-8.
std::optional<std::string> utf8_problem(std::string_view bytes);

// Every invalid maximal subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// ISO 8859-1 (each byte is the code point of that number) as UTF-8.
std::string latin1_to_utf8(std::string_view latin1);

bool is_ascii(std::string_view bytes);

// Whether the UTF-8 text holds any character with the Unicode White_Space property.
bool contains_white_space(std::string_view utf8);

}  // namespace pastorium::unicode
