/*
 * Turns a ClipContent into the item the store keeps: a hash, a category, the stored bytes and a
 * one-line preview. content_hash gives the value that capture compares against its own last write,
 * and stored_hash reinterprets it for the database. make_captured_item picks the category and
 * preview by which variant alternative is held.
 */
#include "capture/clip_content.h"

#include <algorithm>
#include <cstring>

#include "capture/siphash.h"
#include "common/unicode.h"
#include "guard/detectors.h"
#include "transfer/pictures.h"

namespace pastorium::capture {
namespace {

// Counted in UTF-8 characters, not bytes.
constexpr std::size_t kPreviewCharacters = 200;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Written little-endian so the hash does not depend on the host's byte order.
void update_le64(SipHash13& hasher, std::uint64_t value) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    hasher.update(le);
}

std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

std::int32_t read_le32_signed(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t value = std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
                          (std::uint32_t{b[at + 3]} << 24);
    return static_cast<std::int32_t>(value);
}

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

}  // namespace

// The tag is the variant index, so equal bytes held as text and as an image hash differently.
std::uint8_t content_tag(const ClipContent& content) { return static_cast<std::uint8_t>(content.index()); }

std::uint64_t content_hash(const ClipContent& content) {
    SipHash13 hasher;
    hasher.update_byte(content_tag(content));
    if (const auto* text = std::get_if<Text>(&content)) {
        hasher.update(as_bytes(text->text));
        // 0xFF never occurs in valid UTF-8, so it ends each string; e.g. files {"ab","c"} and
        // {"a","bc"} hash differently.
        hasher.update_byte(0xFF);
    } else if (const auto* image = std::get_if<Image>(&content)) {
        // Image and file entries are length-prefixed before their contents.
        update_le64(hasher, image->bytes.size());
        hasher.update(image->bytes);
    } else if (const auto* files = std::get_if<Files>(&content)) {
        update_le64(hasher, files->paths.size());
        for (const auto& path : files->paths) {
            hasher.update(as_bytes(path));
            hasher.update_byte(0xFF);
        }
    }
    return hasher.finish();
}

// Keeps the bits and changes only the sign interpretation, e.g. 2^64-1 is stored as -1.
std::int64_t stored_hash(std::uint64_t hash) { return static_cast<std::int64_t>(hash); }

bool is_link(std::string_view text) {
    // A link has no white space inside after trimming, and its scheme is matched
    // case-insensitively.
    std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed.empty() || guard::contains_white_space(trimmed)) return false;
    std::string lowered = unicode::ascii_lower(trimmed);
    std::string_view link = lowered;
    if (link.size() >= 7 && link.starts_with("http://")) return link.size() >= 11;
    if (link.size() >= 8 && link.starts_with("https://")) return link.size() >= 11;
    if (link.starts_with("www.")) {
        std::string_view rest = link.substr(4);
        return rest.size() >= 4 && rest.find('.') != std::string_view::npos;
    }
    return false;
}

std::string text_preview(std::string_view text) {
    // Texts from the pasteboard are valid UTF-8; a broken one is repaired so
    // the preview stays a valid text and is cut on a character boundary.
    std::string repaired;
    if (!unicode::decode_utf8_strict(text).ok()) {
        repaired = unicode::decode_utf8_lossy(text);
        text = repaired;
    }
    std::string_view trimmed = unicode::trim_white_space(text);
    std::string preview;
    // The cap covers 200 characters of up to 4 bytes each plus the 3-byte ellipsis.
    preview.reserve(std::min<std::size_t>(trimmed.size(), kPreviewCharacters * 4 + 3));
    std::size_t characters = 0;
    for (char c : trimmed) {
        // Continuation bytes (10xxxxxx) start no character, so a multibyte character is counted
        // once and copied whole.
        bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The 201st character ends the preview, which keeps exactly 200 characters and adds the
        // ellipsis; tabs and line breaks become spaces to keep one line.
        if (starts_character && ++characters > kPreviewCharacters) {
            preview += "\u2026";
            return preview;
        }
        preview += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    return preview;
}

std::string image_preview(std::span<const std::uint8_t> bytes) {
    using transfer::ImageKind;
    ImageKind kind = transfer::sniff_image_kind(bytes);
    std::int32_t width = 0, height = 0;
    bool sized = false;
    // In a PNG, the IHDR chunk name sits at byte 12, followed by its width and height as
    // big-endian 32-bit values at 16 and 20.
    if (kind == ImageKind::Png && bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        width = static_cast<std::int32_t>(read_be32(bytes, 16));
        height = static_cast<std::int32_t>(read_be32(bytes, 20));
        sized = true;
    } else if (kind == ImageKind::Dib && bytes.size() >= 24) {
        width = read_le32_signed(bytes, 4);
        std::int32_t stored = read_le32_signed(bytes, 8);
        // The absolute value of INT32_MIN does not fit; it wraps like the stored field does.
        height = stored < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(stored)) : stored;
        sized = true;
    }
    // Other kinds, or data too short, get the bare label.
    if (!sized) return "Image";
    return "Image " + std::to_string(width) + " x " + std::to_string(height);
}

std::string files_preview(const std::vector<std::string>& paths) {
    if (paths.empty()) return "";
    std::string_view first = paths.front();
    // Both slash kinds count as separators; a trailing one gives an empty name.
    std::size_t cut = first.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? first : first.substr(cut + 1));
    if (paths.size() == 1) return name;
    // E.g. three paths starting with "/a/x.txt" give "x.txt (+2 more)".
    return name + " (+" + std::to_string(paths.size() - 1) + " more)";
}

std::string files_to_json(const std::vector<std::string>& paths) {
    std::string json = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) json += ',';
        append_json_string(json, paths[i]);
    }
    json += ']';
    return json;
}

CapturedItem make_captured_item(const ClipContent& content) {
    CapturedItem item;
    item.hash = stored_hash(content_hash(content));
    if (const auto* text = std::get_if<Text>(&content)) {
        item.category = is_link(text->text) ? kCategoryLink : kCategoryText;
        item.data.assign(text->text.begin(), text->text.end());
        item.preview = text_preview(text->text);
    } else if (const auto* image = std::get_if<Image>(&content)) {
        item.category = kCategoryImage;
        item.data = image->bytes;
        item.preview = image_preview(image->bytes);
    } else if (const auto* files = std::get_if<Files>(&content)) {
        item.category = kCategoryFile;
        // File items store the paths as a JSON array; text items store the raw text bytes.
        std::string json = files_to_json(files->paths);
        item.data.assign(json.begin(), json.end());
        item.preview = files_preview(files->paths);
    }
    item.bytes = static_cast<std::int64_t>(item.data.size());
    return item;
}

}  // namespace pastorium::capture
