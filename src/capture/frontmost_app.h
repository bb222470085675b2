#pragma once
// The application that was in front before ours, which pasting returns to.
#include "platform/app_handle.h"

namespace pastorium::capture {

// Records the front application now and on every activation from now on.
void track_frontmost_app(const platform::AppHandlePtr& app);

}  // namespace pastorium::capture
