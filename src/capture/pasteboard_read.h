#pragma once
// Reading one copy off the pasteboard, as the capture worker does after a change.
#include <optional>
#include <string>
#include <vector>

#include "content/clip_content.h"
#include "platform/pasteboard.h"

namespace pastorium::capture {

// Whether any offered type is one of the privacy markers, compared ignoring
// ASCII case.
bool has_privacy_marker(const std::vector<std::string>& types);

// A PNG, else a TIFF picture, when offered with non-empty data.
std::optional<content::ClipContent> read_pasteboard_image(const std::vector<std::string>& types,
                                                 platform::Pasteboard& pasteboard);

// The first file URL's path when a file URL is offered, else the text, else a
// picture, each falling back to the others when it cannot be read. Empty texts
// are no content; a text of blanks is.
std::optional<content::ClipContent> read_clip_content(const std::vector<std::string>& types,
                                             platform::Pasteboard& pasteboard);

}  // namespace pastorium::capture
