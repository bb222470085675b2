#include "platform/pasteboard.h"

#include "common/unicode.h"

namespace pastorium::platform {

std::optional<std::string_view> privacy_marker_named(std::string_view type) {
    for (std::string_view marker : kPrivacyMarkerTypes)
        if (unicode::equals_ignore_ascii_case(type, marker)) return marker;
    return std::nullopt;
}

}  // namespace pastorium::platform
