/*
 * Builds the STRING form in one pass. A first loop skips the leading run of plain ASCII; if that
 * run is the whole text, no bytes are made and the caller uses the text as it is. Otherwise the
 * run is copied and the rest is decoded: CR and CR LF become LF, other controls are dropped, and
 * points past Latin-1 are escaped, which clears exact. About every kStopCheckBytes bytes the stop
 * token is checked, and a stop returns none.
 */
#include "platform/linux/x11_selection_text.h"

#include <utility>

namespace pastorium::platform::linux_shell {

namespace {

// How much text goes between two looks at the stop request.
constexpr std::size_t kStopCheckBytes = 1 << 20;

// CR and NUL are not plain here, so either one sends the text to the slow path.
bool plain_ascii(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n'; }

// The code point at `at` and its length in bytes; U+FFFD and 1 where no whole
// UTF-8 sequence starts.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    struct Lead {
        std::size_t length;
        char32_t bits;
        char32_t smallest;
    };
    Lead form{};
    if (lead >= 0xC2 && lead <= 0xDF)
        form = {2, lead & 0x1Fu, 0x80};
    else if (lead >= 0xE0 && lead <= 0xEF)
        form = {3, lead & 0x0Fu, 0x800};
    else if (lead >= 0xF0 && lead <= 0xF4)
        form = {4, lead & 0x07u, 0x10000};
    else
        return {0xFFFD, 1};
    const auto [length, bits, smallest] = form;
    char32_t point = bits;
    // A sequence cut off by the end is one bad byte, e.g. a lone E2 as the last byte.
    if (text.size() - at < length) return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        point = (point << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800) and surrogates (ED A0 80 is
    // U+D800).
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0xFFFD, 1};
    return {point, length};
}

void append_escape(std::string& out, char32_t point) {
    static constexpr char kHex[] = "0123456789abcdef";
    const int digits = point < 0x10000 ? 4 : 8;
    out.push_back('\\');
    out.push_back(digits == 4 ? 'u' : 'U');
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(point >> shift) & 0xF]);
}

}  // namespace

std::optional<Latin1Form> latin1_form_of_utf8(std::string_view utf8, const std::stop_token& stop) {
    std::size_t at = 0;
    std::size_t next_check = kStopCheckBytes;
    // Most texts are plain ASCII, whose STRING form is the text itself.
    while (at < utf8.size() && plain_ascii(static_cast<unsigned char>(utf8[at]))) {
        if (++at == next_check) {
            if (stop.stop_requested()) return std::nullopt;
            next_check += kStopCheckBytes;
        }
    }
    Latin1Form form;
    if (at == utf8.size()) return form;

    std::string& out = form.bytes.emplace();
    out.reserve(utf8.size());
    out.append(utf8.substr(0, at));
    while (at < utf8.size()) {
        // A multi-byte step can jump past next_check, so the test is >= and the next check counts
        // from at.
        if (at >= next_check) {
            if (stop.stop_requested()) return std::nullopt;
            next_check = at + kStopCheckBytes;
        }
        const auto c = static_cast<unsigned char>(utf8[at]);
        // The STRING form ends at the first NUL; what follows is dropped.
        if (c == 0) break;
        if (c == '\r') {
            ++at;
            if (at < utf8.size() && utf8[at] == '\n') ++at;
            out.push_back('\n');
            continue;
        }
        if (c < 0x80) {
            if (plain_ascii(c)) out.push_back(static_cast<char>(c));
            ++at;
            continue;
        }
        auto [point, length] = decode_at(utf8, at);
        at += length;
        if (point < 0xA0) continue;  // C1 controls
        if (point <= 0xFF) {
            out.push_back(static_cast<char>(point));
        } else {
            form.exact = false;
            append_escape(out, point);
        }
    }
    return form;
}

}  // namespace pastorium::platform::linux_shell
