#include "store/search_match.h"

#include <algorithm>
#include <cstring>

#include "common/unicode.h"

namespace pastorium::store {
namespace {

// Bytes that stand in for a non-ASCII character when the needle is ASCII: no
// ASCII needle can match across one, because such a character lower-cases to
// non-ASCII text. 0x80 is never part of an ASCII needle.
constexpr char kBarrier = static_cast<char>(0x80);

// Folds A-Z only; without a branch, so the loops around it vectorise.
constexpr char fold_ascii(unsigned char c) {
    return static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
}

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
            dst[o++] = fold_ascii(c);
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

// Substring search in time linear in both lengths (glibc's memmem is a two-way search).
bool contains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

constexpr std::size_t kFoldWindow = 64 * 1024;

// Case-insensitive search of an ASCII needle (already lower case) in the
// stored bytes. Non-ASCII bytes never equal a needle byte, so a match here is
// a match in the lower-cased text and the other way round, as long as the text
// holds neither of the two characters that lower-case to ASCII. The bytes are
// folded a window at a time and each window searched as it is; windows
// overlap by the needle's length less one, so the time stays linear and the
// memory bounded whatever the text.
bool contains_ascii_ignoring_case(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    std::size_t window = std::max(kFoldWindow, 2 * needle.size());
    std::size_t overlap = needle.size() - 1;
    fold_buffer.resize(std::min(window, haystack.size()));
    const auto* in = reinterpret_cast<const unsigned char*>(haystack.data());
    for (std::size_t start = 0;;) {
        std::size_t length = std::min(window, haystack.size() - start);
        char* out = fold_buffer.data();
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = fold_ascii(in[start + i]);
        }
        if (contains({out, length}, needle)) return true;
        if (start + length == haystack.size()) return false;
        start += length - overlap;
    }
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
    return contains(fold_buffer, lowered_);
}

bool SearchNeedle::found_in_text(std::string_view haystack) const {
    if (lowered_.empty()) return true;
    if (ascii_) return found_in_folded_ascii_view(haystack);
    return contains(unicode::lower_full(haystack), lowered_);
}

bool SearchNeedle::found_in_bytes(std::string_view bytes) const {
    if (lowered_.empty()) return true;
    // Invalid sequences turn into barriers on the ASCII road, just as U+FFFD would.
    if (ascii_) return found_in_folded_ascii_view(bytes);
    return contains(unicode::lower_full(unicode::decode_utf8_lossy(bytes)), lowered_);
}

}  // namespace pastorium::store
