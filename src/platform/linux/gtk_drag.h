#pragma once
// Dragging files out of the program's window into other applications: a GTK
// drag of text/uri-list with the picture under the pointer.
#include "platform/drag.h"

namespace pastorium::platform::linux_shell {

class GtkDragSession : public DragSession {
public:
    Result<void> start_file_drag(const std::string& window_label, const std::vector<std::string>& paths,
                                 const std::vector<std::uint8_t>& drag_image, std::function<void()> on_ended) override;
};

}  // namespace pastorium::platform::linux_shell
