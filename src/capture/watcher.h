#pragma once
// Turning pasteboard changes into stored copies: the watch loop that notices
// changes and the worker that runs a capture pass for them.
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

// Waits until the watch loop has seen the pasteboard's present change count
// and the worker has finished a pass for every notice sent. False after the
// timeout, or when no capture runs.
bool wait_until_settled(platform::AppHandle& app, std::chrono::milliseconds timeout);

}  // namespace pastorium::capture
