#pragma once
// Dragging files out of a window into another application.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace pastorium::platform {

// The longest side of the picture shown under the pointer; larger pictures are shown scaled down.
inline constexpr int kDragImageSide = 256;

class DragSession {
public:
    virtual ~DragSession() = default;

    // Starts a file drag from the labelled window under the pointer, showing
    // `drag_image` (picture bytes the platform can read) for every path. On
    // the main thread. Answers once the session has begun, or the reason it
    // could not. `on_ended` runs once when the session ends, dropped or cancelled.
    virtual Result<void> start_file_drag(const std::string& window_label, const std::vector<std::string>& paths,
                                         const std::vector<std::uint8_t>& drag_image,
                                         std::function<void()> on_ended) = 0;
};

}  // namespace pastorium::platform
