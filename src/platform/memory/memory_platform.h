#pragma once
// The in-memory pasteboard, workspace, drag and status bar, registered in a shell's state
// registry the way a real shell registers its own; the test keeps the handles.
#include <memory>

#include "platform/app_handle.h"
#include "platform/memory/memory_drag.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_tray.h"
#include "platform/memory/memory_workspace.h"

namespace pastorium::platform {

struct MemoryPlatform {
    std::shared_ptr<MemoryPasteboard> pasteboard;
    std::shared_ptr<MemoryWorkspace> workspace;
    std::shared_ptr<MemoryDragSession> drag;
    std::shared_ptr<MemoryTray> tray;
};

// Registers new in-memory services as `Pasteboard`, `Workspace`, `DragSession` and `Tray`.
MemoryPlatform register_memory_platform(AppHandle& app);

}  // namespace pastorium::platform
