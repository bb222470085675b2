#pragma once
// Turning pasteboard changes into stored copies: the watch loop that notices
// changes, the worker that handles them, and the tracking of the application
// that was in front before ours.
#include <chrono>
#include <memory>

#include "capture/capture_state.h"
#include "platform/app_handle.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace pastorium::capture {

// Registers a new CaptureState in the shell and, unless the options say
// otherwise, starts the watch loop and the worker on detached threads. The
// shell must have registered its Pasteboard and Workspace.
void start_watcher(const platform::AppHandlePtr& app, CaptureOptions options = {});

// One pass of the worker after the settle: pause, markers, content, own
// writes, never-capture list, secret detectors, then the database.
void capture_pass(platform::AppHandle& app, CaptureState& state, platform::Pasteboard& pasteboard,
                  platform::Workspace& workspace);

// Records the front application now and on every activation from now on.
void track_frontmost_app(const platform::AppHandlePtr& app);

// Waits until the watch loop has seen the pasteboard's present change count
// and the worker has finished a pass for every notice sent. False after the
// timeout, or when no capture runs.
bool wait_until_settled(platform::AppHandle& app, std::chrono::milliseconds timeout);

}  // namespace pastorium::capture
