#pragma once
// Putting one copy on the pasteboard: one declared type per write.
#include "content/clip_content.h"
#include "platform/pasteboard.h"

namespace pastorium::transfer {

// Replaces the pasteboard's contents with the content: a text as plain text, a
// PNG or TIFF picture as itself, a file list as the first path's file URL.
// True when the final set call succeeded. JPEG, DIB and unknown pictures and
// empty file lists answer false without touching the pasteboard.
bool write_pasteboard_item(platform::Pasteboard& pasteboard, const content::ClipContent& content);

}  // namespace pastorium::transfer
