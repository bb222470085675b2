/*
 * Picks a single content from the types the pasteboard offers: a file URL first, then text, then a
 * PNG or TIFF image, each falling back to the other kinds. An empty read counts as absent, so the
 * next kind is tried. has_privacy_marker is checked by the caller before any of this is read.
 */
#include "capture/pasteboard_read.h"

#include <algorithm>

#include "content/file_url.h"

namespace pastorium::capture {
namespace {

bool offers(const std::vector<std::string>& types, std::string_view type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

std::optional<content::ClipContent> read_text(platform::Pasteboard& pasteboard) {
    auto text = pasteboard.string_for_type(platform::kPasteboardTypeText);
    // An empty string counts as no text.
    if (!text || text->empty()) return std::nullopt;
    return content::Text{std::move(*text)};
}

}  // namespace

bool has_privacy_marker(const std::vector<std::string>& types) {
    return std::ranges::any_of(types, [](const std::string& type) { return platform::privacy_marker_named(type).has_value(); });
}

std::optional<content::ClipContent> read_pasteboard_image(const std::vector<std::string>& types,
                                                 platform::Pasteboard& pasteboard) {
    // PNG is preferred when both image types are offered.
    for (auto type : {platform::kPasteboardTypePng, platform::kPasteboardTypeTiff}) {
        if (!offers(types, type)) continue;
        auto data = pasteboard.data_for_type(type);
        if (data && !data->empty()) return content::Image{std::move(*data)};
    }
    return std::nullopt;
}

std::optional<content::ClipContent> read_clip_content(const std::vector<std::string>& types,
                                             platform::Pasteboard& pasteboard) {
    // A URL that gives no non-empty path falls back to an image and then to text; one path is read
    // per copy.
    if (offers(types, platform::kPasteboardTypeFileUrl)) {
        if (auto url = pasteboard.string_for_type(platform::kPasteboardTypeFileUrl)) {
            if (auto path = content::file_url_to_path(*url); path && !path->empty())
                return content::Files{{std::move(*path)}};
        }
        if (auto image = read_pasteboard_image(types, pasteboard)) return image;
        return read_text(pasteboard);
    }
    // When text and an image are both offered, the text wins, and the image is read only if the
    // text is empty.
    if (offers(types, platform::kPasteboardTypeText)) {
        if (auto text = read_text(pasteboard)) return text;
        return read_pasteboard_image(types, pasteboard);
    }
    if (offers(types, platform::kPasteboardTypePng) || offers(types, platform::kPasteboardTypeTiff)) {
        if (auto image = read_pasteboard_image(types, pasteboard)) return image;
        return read_text(pasteboard);
    }
    // None of these types offered gives nothing, and capture_pass then looks for a read failure.
    return std::nullopt;
}

}  // namespace pastorium::capture
