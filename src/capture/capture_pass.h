#pragma once
// What the capture worker does with one pasteboard change.
#include "capture/capture_state.h"
#include "platform/app_handle.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace pastorium::capture {

// One pass of the worker after the settle: pause, markers, content, own
// writes, never-capture list, secret detectors, then the database.
void capture_pass(platform::AppHandle& app, CaptureState& state, platform::Pasteboard& pasteboard,
                  platform::Workspace& workspace);

}  // namespace pastorium::capture
