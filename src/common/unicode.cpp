/*
 * Text helpers, written partly by hand and partly on ICU. Validation and lossy decoding share
 * utf8_step. It narrows the second byte's range per lead byte, so overlong forms, surrogates and
 * values past U+10FFFF fail at the first offending byte. utf8_problem and is_ascii skip pure-ASCII
 * runs eight bytes at a time. Trimming, white-space search and lower-casing use ICU's UTF-8
 * macros, property lookups and a root-locale case map opened once.
 */
#include "common/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace pastorium::unicode {
namespace {

// Its length is at least 1 in every case, so callers advancing by it always make progress.
struct Utf8Step {
    // Length of a valid character, or of the invalid maximal subpart.
    std::size_t length;
    bool valid;
    bool truncated;  // the bytes ended inside a character that was going well
};

// One step of UTF-8 decoding from `at`, following the well-formed byte ranges
// of the Unicode standard (table 3-7).
Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true, false};
    std::size_t needed;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are not leads because they could only encode values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        // E0 needs A0..BF next, against overlong forms; ED needs 80..9F, against the surrogates
        // D800..DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        // F0 needs 90..BF, against overlong forms; F4 needs 80..8F, to stay at or below U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte (80..BF), C0, C1 and F5..FF can never start a character.
        return {1, false, false};
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        // Running out after k good bytes gives a truncated subpart of k bytes: E2 82 at the end
        // gives {2, false, true}.
        if (at + k >= bytes.size()) return {k, false, true};
        unsigned char next = byte(at + k);
        // A bad byte ends the subpart before it: E0 80 gives {1, false, false}, because 80 is
        // below E0's low bound A0.
        if (next < low || next > high) return {k, false, false};
        // Only the second byte has a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    return {needed + 1, true, false};
}

const UCaseMap* root_case_map() {
    // Opened once, thread-safely; on failure it stays null, and lower_full then returns its input
    // unchanged.
    static const UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return map;
}

}  // namespace

bool is_ascii(std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size(), i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // Any byte with its top bit set fails the mask; memcpy avoids an unaligned load.
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) & 0x80) return false;
    return true;
}

std::string_view trim_white_space(std::string_view utf8) {
    auto data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    int32_t length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // On ill-formed bytes, U8_NEXT gives a negative c, which stops trimming, so invalid bytes
        // are never dropped.
        U8_NEXT(data, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        // U8_PREV never steps before start, so the tail scan cannot reach what the head scan
        // trimmed.
        U8_PREV(data, start, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string lower_full(std::string_view utf8) {
    if (is_ascii(utf8)) return ascii_lower(utf8);
    const UCaseMap* map = root_case_map();
    if (!map) return std::string(utf8);
    // This is a first guess; on overflow ICU reports the length it needs and the second attempt
    // uses it, and a second overflow returns the input.
    std::string out(utf8.size() + utf8.size() / 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                               static_cast<int32_t>(utf8.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(utf8);
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return std::string(utf8);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // 32 is the distance from 'A' to 'a'; all other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string> utf8_problem(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Runs of ASCII go eight bytes at a time.
        while (at + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            if (word & 0x8080808080808080ULL) break;
            at += 8;
        }
        if (at >= bytes.size()) break;
        // Well-formed one-, two- and three-byte characters take the short road; anything
        // else goes through the full step, which also words the error.
        auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        unsigned char lead = data[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && at + 1 < bytes.size() && (data[at + 1] & 0xC0) == 0x80) {
            at += 2;
            continue;
        }
        // E0 and ED are left to utf8_step, which checks their narrowed second-byte ranges.
        if (((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) && at + 2 < bytes.size() && (data[at + 1] & 0xC0) == 0x80 &&
            (data[at + 2] & 0xC0) == 0x80) {
            at += 3;
            continue;
        }
        Utf8Step step = utf8_step(bytes, at);
        if (step.valid) {
            at += step.length;
            continue;
        }
        // "ab\xE2\x82" reports an incomplete sequence from index 2; "\xC0A" reports an invalid
        // sequence of length 1 from index 0.
        if (step.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
        return "invalid utf-8 sequence of " + std::to_string(step.length) + " bytes from index " + std::to_string(at);
    }
    return std::nullopt;
}

Result<std::string> decode_utf8_strict(std::string_view bytes) {
    if (auto problem = utf8_problem(bytes)) return make_error(std::move(*problem));
    return std::string(bytes);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    if (is_ascii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        Utf8Step step = utf8_step(bytes, at);
        if (step.valid)
            out.append(bytes.substr(at, step.length));
        else
            out.append("\xEF\xBF\xBD");
        // Advancing by the subpart's length gives one U+FFFD per subpart: F0 9F 41 becomes U+FFFD
        // followed by A.
        at += step.length;
    }
    return out;
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 4);
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // E9 becomes C3 A9, since E9 >> 6 is 3 and E9 & 3F is 29.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool contains_white_space(std::string_view utf8) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    auto length = static_cast<std::int32_t>(utf8.size());
    // ICU's macros take int32 lengths, so only the first INT32_MAX bytes are searched.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) length = INT32_MAX;
    std::int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {  // fast path: the ASCII white space characters
            char c = static_cast<char>(s[i]);
            // '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage
            // return.
            if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Ill-formed bytes give a negative c and are skipped, because U8_NEXT has already advanced
        // i.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
    }
    return false;
}

}  // namespace pastorium::unicode
