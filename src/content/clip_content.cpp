/*
 * Turns a captured copy (a text, a picture or a file list) into the row capture stores.
 * make_captured_item hashes the content, picks its category, builds a one-line preview and then
 * takes the content over. The hash feeds the variant's tag and then the content through SipHash13,
 * adding lengths and separators so that different contents feed different bytes. For a file copy,
 * data() serves the JSON list, so file_list must be set before bytes is measured.
 */
#include "content/clip_content.h"

#include <algorithm>

#include "common/unicode.h"
#include "content/byte_order.h"
#include "content/file_list.h"
#include "content/picture_format.h"
#include "content/siphash.h"

namespace pastorium::content {
namespace {

constexpr std::size_t kPreviewCharacters = 200;

// Written as 8 little-endian bytes, so a hash comes out the same whatever the host's byte order.
void update_le64(SipHash13& hasher, std::uint64_t value) {
    std::uint8_t le[8];
    put_le64(le, value);
    hasher.update(le);
}

}  // namespace

std::uint8_t content_tag(const ClipContent& content) { return static_cast<std::uint8_t>(content.index()); }

std::uint64_t content_hash(const ClipContent& content) {
    SipHash13 hasher;
    hasher.update_byte(content_tag(content));
    if (const auto* text = std::get_if<Text>(&content)) {
        hasher.update(byte_view(text->text));
        hasher.update_byte(0xFF);
    } else if (const auto* image = std::get_if<Image>(&content)) {
        update_le64(hasher, image->bytes.size());
        hasher.update(image->bytes);
    } else if (const auto* files = std::get_if<Files>(&content)) {
        // The count comes first, then each path closed by 0xFF. So ["a","bc"] feeds a,FF,b,c,FF
        // while ["ab","c"] feeds a,b,FF,c,FF, and the two lists hash apart.
        update_le64(hasher, files->paths.size());
        for (const auto& path : files->paths) {
            hasher.update(byte_view(path));
            hasher.update_byte(0xFF);
        }
    }
    return hasher.finish();
}

// Since C++20 the cast keeps the bits, so a hash of 2^63 or above is stored as a negative number;
// for example, 2^64−1 becomes −1.
std::int64_t stored_hash(std::uint64_t hash) { return static_cast<std::int64_t>(hash); }

bool is_link(std::string_view text) {
    std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed.empty() || unicode::contains_white_space(trimmed)) return false;
    // Only the scheme's letters are compared, so a long text is never copied.
    std::string head = unicode::ascii_lower(trimmed.substr(0, 8));
    if (head.starts_with("http://") || head.starts_with("https://")) return trimmed.size() >= 11;
    if (head.starts_with("www.")) {
        std::string_view rest = trimmed.substr(4);
        return rest.size() >= 4 && rest.find('.') != std::string_view::npos;
    }
    return false;
}

std::string text_preview(std::string_view text) {
    // Texts from the pasteboard are valid UTF-8; a broken one is repaired so
    // the preview stays a valid text and is cut on a character boundary.
    std::string repaired;
    if (unicode::utf8_problem(text)) {
        repaired = unicode::decode_utf8_lossy(text);
        text = repaired;
    }
    std::string_view trimmed = unicode::trim_white_space(text);
    std::string preview;
    // Room for 4 bytes per character plus the 3-byte ellipsis, or the whole trimmed text if that
    // is shorter.
    preview.reserve(std::min<std::size_t>(trimmed.size(), kPreviewCharacters * 4 + 3));
    std::size_t characters = 0;
    for (char c : trimmed) {
        bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The ellipsis is added when the 201st character starts, so the cut always falls on a
        // character boundary. A 250-character text gives its first 200 characters and "…".
        if (starts_character && ++characters > kPreviewCharacters) {
            preview += "\u2026";
            return preview;
        }
        // Only tab, line feed and carriage return become spaces; every other byte passes through
        // unchanged.
        preview += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    return preview;
}

std::string image_preview(std::span<const std::uint8_t> bytes) {
    auto size = stated_pixel_size(bytes);
    if (!size) return "Image";
    return "Image " + std::to_string(size->width) + " x " + std::to_string(size->height);
}

std::string files_preview(const std::vector<std::string>& paths) {
    if (paths.empty()) return "";
    std::string_view first = paths.front();
    std::size_t cut = first.find_last_of("/\\");
    // The part after the last "/" or "\"; a path ending in a separator gives an empty name.
    std::string name(cut == std::string_view::npos ? first : first.substr(cut + 1));
    if (paths.size() == 1) return name;
    return name + " (+" + std::to_string(paths.size() - 1) + " more)";
}

std::span<const std::uint8_t> CapturedItem::data() const {
    if (const auto* text = std::get_if<Text>(&content)) return byte_view(text->text);
    if (const auto* image = std::get_if<Image>(&content)) return image->bytes;
    return byte_view(file_list);
}

CapturedItem make_captured_item(ClipContent content) {
    CapturedItem item;
    item.hash = stored_hash(content_hash(content));
    if (const auto* text = std::get_if<Text>(&content)) {
        item.category = is_link(text->text) ? kCategoryLink : kCategoryText;
        item.preview = text_preview(text->text);
    } else if (const auto* image = std::get_if<Image>(&content)) {
        item.category = kCategoryImage;
        item.preview = image_preview(image->bytes);
    } else if (const auto* files = std::get_if<Files>(&content)) {
        item.category = kCategoryFile;
        item.file_list = files_to_json(files->paths);
        item.preview = files_preview(files->paths);
    }
    item.content = std::move(content);
    // Must come after the move and the file_list assignment, since data() reads both from the
    // item. A file copy of {"/a"} counts its 6-byte JSON ["/a"], not the path.
    item.bytes = static_cast<std::int64_t>(item.data().size());
    return item;
}

}  // namespace pastorium::content
