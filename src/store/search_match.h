#pragma once
// Case-insensitive containment for search: both sides take the Unicode full
// lower-case mapping, then compare exactly as UTF-8.
#include <string>
#include <string_view>

namespace pastorium::store {

class SearchNeedle {
public:
    // `query` is trimmed of White_Space and lower-cased; empty() tells whether anything is left.
    explicit SearchNeedle(std::string_view query);

    bool empty() const { return lowered_.empty(); }
    const std::string& text() const { return lowered_; }

    // Whether the lower-cased `haystack` (valid UTF-8) contains the needle.
    bool found_in_text(std::string_view haystack) const;
    // The same for raw bytes, where invalid UTF-8 reads as U+FFFD.
    bool found_in_bytes(std::string_view bytes) const;

private:
    bool found_in_folded_ascii_view(std::string_view haystack) const;

    std::string lowered_;
    bool ascii_ = false;
    bool needs_dotted_i_ = false;
    bool needs_kelvin_ = false;
};

}  // namespace pastorium::store
