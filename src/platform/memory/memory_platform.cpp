/*
 * Creates one of each in-memory service and registers it in the app's state registry under its
 * interface type. It returns handles to those same objects, so the test can drive and inspect what
 * the program sees.
 */
#include "platform/memory/memory_platform.h"

namespace pastorium::platform {

MemoryPlatform register_memory_platform(AppHandle& app) {
    MemoryPlatform platform{std::make_shared<MemoryPasteboard>(), std::make_shared<MemoryWorkspace>(),
                            std::make_shared<MemoryDragSession>(), std::make_shared<MemoryTray>()};
    app.states().manage<Pasteboard>(platform.pasteboard);
    app.states().manage<Workspace>(platform.workspace);
    app.states().manage<DragSession>(platform.drag);
    app.states().manage<Tray>(platform.tray);
    return platform;
}

}  // namespace pastorium::platform
