/*
 * Writes one clip content to the pasteboard, choosing the type by the variant's alternative. Text
 * goes as a string, PNG or TIFF bytes go as data, and a file list goes as its first path's file
 * URL.
 */
#include "transfer/pasteboard_write.h"

#include "content/file_url.h"
#include "content/picture_format.h"

namespace pastorium::transfer {

bool write_pasteboard_item(platform::Pasteboard& pasteboard, const content::ClipContent& content) {
    if (const auto* text = std::get_if<content::Text>(&content)) {
        pasteboard.declare_type(platform::kPasteboardTypeText);
        return pasteboard.set_string(platform::kPasteboardTypeText, text->text);
    }
    if (const auto* image = std::get_if<content::Image>(&content)) {
        std::string_view type;
        switch (content::sniff_image_kind(image->bytes)) {
            case content::ImageKind::Png: type = platform::kPasteboardTypePng; break;
            case content::ImageKind::Tiff: type = platform::kPasteboardTypeTiff; break;
            // Other picture kinds return before any declare, so the pasteboard keeps what it had.
            default: return false;
        }
        pasteboard.declare_type(type);
        return pasteboard.set_data(type, image->bytes);
    }
    const auto& files = std::get<content::Files>(content);
    if (files.paths.empty()) return false;
    // Declared first: the pasteboard is emptied even when no URL can be made.
    pasteboard.declare_type(platform::kPasteboardTypeFileUrl);
    // Only the first path is written; the rest of the list is ignored.
    auto url = content::path_to_file_url(files.paths.front());
    if (!url) return false;
    return pasteboard.set_string(platform::kPasteboardTypeFileUrl, *url);
}

}  // namespace pastorium::transfer
