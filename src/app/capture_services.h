#pragma once
// The capture side of start-up, one place for every shell: the drag cache
// sweep, the pasteboard watch with its worker, and the front-application
// tracking. The shell registers its Pasteboard, Workspace and DragSession first.
#include "app/setup.h"
#include "capture/capture_state.h"

namespace pastorium::app {

void capture_start_services(StartServices& services, capture::CaptureOptions options = {});

}  // namespace pastorium::app
