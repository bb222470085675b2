/*
 * Keeps previous_app_pid on the last front application other than this process, once now and again
 * on each activation the workspace reports. The observer holds the workspace and capture state
 * weakly, so it keeps neither alive and does nothing once either is gone.
 */
#include "capture/frontmost_app.h"

#include <unistd.h>

#include "capture/capture_state.h"
#include "platform/workspace.h"

namespace pastorium::capture {

void track_frontmost_app(const platform::AppHandlePtr& app) {
    auto workspace = app->state<platform::Workspace>();
    auto state = app->state<CaptureState>();
    // If either is not registered yet, nothing is tracked and no observer is added.
    if (!workspace || !state) return;
    auto record = [weak_workspace = std::weak_ptr<platform::Workspace>(workspace),
                   weak_state = std::weak_ptr<CaptureState>(state)] {
        auto workspace = weak_workspace.lock();
        auto state = weak_state.lock();
        if (!workspace || !state) return;
        // Our own activations leave the last other application recorded.
        auto pid = workspace->frontmost_pid();
        // A missing or non-positive pid, or this process's own pid, leaves the recorded one
        // unchanged.
        if (pid && *pid > 0 && *pid != static_cast<std::int32_t>(getpid())) state->previous_app_pid.store(*pid);
    };
    record();
    workspace->add_activation_observer(record);
}

}  // namespace pastorium::capture
