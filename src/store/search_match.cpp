#include "store/search_match.h"

#include <array>
#include <cstring>

#include "common/unicode.h"

namespace pastorium::store {
namespace {

// Bytes that stand in for a non-ASCII character when the needle is ASCII: no
// ASCII needle can match across one, because such a character lower-cases to
// non-ASCII text. 0x80 is never part of an ASCII needle.
constexpr char kBarrier = static_cast<char>(0x80);

constexpr std::array<char, 256> make_ascii_fold_table() {
    std::array<char, 256> table{};
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c + 32);
    return table;
}
constexpr auto kAsciiFold = make_ascii_fold_table();

// Lower-cases `bytes` for an ASCII needle without ICU. Only two characters
// lower-case to text with ASCII in it: U+0130 (to "i" and U+0307) and U+212A
// KELVIN SIGN (to "k"); every other non-ASCII character, and every invalid
// sequence (U+FFFD), becomes a barrier.
void fold_for_ascii_needle(std::string_view bytes, std::string& out) {
    out.resize(bytes.size());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* dst = out.data();
    std::size_t size = bytes.size(), i = 0, o = 0;
    while (i < size) {
        unsigned char c = in[i];
        if (c < 0x80) {
            dst[o++] = kAsciiFold[c];
            ++i;
            continue;
        }
        if (c == 0xC4 && i + 1 < size && in[i + 1] == 0xB0) {  // U+0130
            dst[o++] = 'i';
            dst[o++] = kBarrier;
            i += 2;
            continue;
        }
        if (c == 0xE2 && i + 2 < size && in[i + 1] == 0x84 && in[i + 2] == 0xAA) {  // U+212A
            dst[o++] = 'k';
            i += 3;
            continue;
        }
        dst[o++] = kBarrier;
        ++i;
        while (i < size && (in[i] & 0xC0) == 0x80) ++i;
    }
    out.resize(o);
}

thread_local std::string fold_buffer;

// Case-insensitive search of an ASCII needle (already lower case) straight in
// the stored bytes. Non-ASCII bytes never equal a needle byte, so a match here
// is a match in the lower-cased text and the other way round, as long as the
// text holds neither of the two characters that lower-case to ASCII.
bool contains_ascii_ignoring_case(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    const char* data = haystack.data();
    const char* last_start = data + (haystack.size() - needle.size());
    char lower = needle[0];
    char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 32) : lower;
    const char* at = data;
    while (at <= last_start) {
        std::size_t span = static_cast<std::size_t>(last_start - at) + 1;
        auto* next_lower = static_cast<const char*>(std::memchr(at, lower, span));
        const char* candidate = next_lower;
        if (upper != lower) {
            std::size_t upper_span = next_lower ? static_cast<std::size_t>(next_lower - at) : span;
            if (auto* next_upper = static_cast<const char*>(std::memchr(at, upper, upper_span))) candidate = next_upper;
        }
        if (!candidate) return false;
        std::size_t k = 1;
        while (k < needle.size() && kAsciiFold[static_cast<unsigned char>(candidate[k])] == needle[k]) ++k;
        if (k == needle.size()) return true;
        at = candidate + 1;
    }
    return false;
}

}  // namespace

SearchNeedle::SearchNeedle(std::string_view query) {
    lowered_ = unicode::lower_full(unicode::trim_white_space(query));
    ascii_ = unicode::is_ascii(lowered_);
    needs_dotted_i_ = lowered_.find('i') != std::string::npos;
    needs_kelvin_ = lowered_.find('k') != std::string::npos;
}

bool SearchNeedle::found_in_folded_ascii_view(std::string_view haystack) const {
    // U+0130 starts with 0xC4 and U+212A with 0xE2; without them the bytes can be searched as they are.
    bool may_hold_dotted_i = needs_dotted_i_ && std::memchr(haystack.data(), 0xC4, haystack.size());
    bool may_hold_kelvin = needs_kelvin_ && std::memchr(haystack.data(), 0xE2, haystack.size());
    if (!may_hold_dotted_i && !may_hold_kelvin) return contains_ascii_ignoring_case(haystack, lowered_);
    fold_for_ascii_needle(haystack, fold_buffer);
    if (fold_buffer.size() < lowered_.size()) return false;
    return memmem(fold_buffer.data(), fold_buffer.size(), lowered_.data(), lowered_.size()) != nullptr;
}

bool SearchNeedle::found_in_text(std::string_view haystack) const {
    if (lowered_.empty()) return true;
    if (ascii_) return found_in_folded_ascii_view(haystack);
    return unicode::lower_full(haystack).find(lowered_) != std::string::npos;
}

bool SearchNeedle::found_in_bytes(std::string_view bytes) const {
    if (lowered_.empty()) return true;
    // Invalid sequences turn into barriers on the ASCII road, just as U+FFFD would.
    if (ascii_) return found_in_folded_ascii_view(bytes);
    return unicode::lower_full(unicode::decode_utf8_lossy(bytes)).find(lowered_) != std::string::npos;
}

}  // namespace pastorium::store
