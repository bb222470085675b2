#pragma once
// One copy as the program holds it, what identifies it (content_hash), and the
// row it becomes when capture stores it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pastorium::content {

// The variants' order is their tag (0, 1, 2), which is hashed.
struct Text {
    std::string text;  // UTF-8, exactly as read, untrimmed
    bool operator==(const Text&) const = default;
};
struct Image {
    std::vector<std::uint8_t> bytes;  // exactly as read
    bool operator==(const Image&) const = default;
};
struct Files {
    std::vector<std::string> paths;  // UTF-8; capture always reads one
    bool operator==(const Files&) const = default;
};
using ClipContent = std::variant<Text, Image, Files>;

inline constexpr std::string_view kCategoryText = "text";
inline constexpr std::string_view kCategoryImage = "image";
inline constexpr std::string_view kCategoryLink = "link";
inline constexpr std::string_view kCategoryFile = "file";

// Text and link copies store their text as their data, so they are searched
// in full, read back with get_text and put back as text; the others are
// matched on their preview alone.
inline constexpr std::array<std::string_view, 2> kTextCategories = {kCategoryText, kCategoryLink};
constexpr bool holds_text(std::string_view category) {
    return std::ranges::find(kTextCategories, category) != kTextCategories.end();
}

// One stored row except its time (`created`) and `pinned`. It holds the copy
// itself, taken over from the read, so a large copy is never held twice.
struct CapturedItem {
    std::string category;
    ClipContent content;
    std::string file_list;  // a file copy's stored form (files_to_json)
    std::string preview;
    std::int64_t bytes = 0;  // data().size()
    std::int64_t hash = 0;   // content_hash, its bits read as signed

    // What the `data` column stores: the text, the picture or the file list.
    std::span<const std::uint8_t> data() const;
};

std::uint8_t content_tag(const ClipContent& content);

// SipHash-1-3 with zero keys over the tag byte and the content.
std::uint64_t content_hash(const ClipContent& content);
// The same bits as the signed number the `hash` column stores.
std::int64_t stored_hash(std::uint64_t hash);

CapturedItem make_captured_item(ClipContent content);

bool is_link(std::string_view text);
std::string text_preview(std::string_view text);
std::string image_preview(std::span<const std::uint8_t> bytes);
// `paths` must not be empty; an empty list gives "".
std::string files_preview(const std::vector<std::string>& paths);

}  // namespace pastorium::content
