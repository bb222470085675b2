/*
 * Records each drag request and its end callback at the same index in two parallel lists, so
 * end_session(i) finds the callback of the i-th started drag.
 */
#include "platform/memory/memory_drag.h"

namespace pastorium::platform {

Result<void> MemoryDragSession::start_file_drag(const std::string& window_label,
                                                const std::vector<std::string>& paths,
                                                const std::vector<std::uint8_t>& drag_image,
                                                std::function<void()> on_ended) {
    auto state = state_.lock();
    // A set start error refuses the drag without recording it, so the indices count only drags
    // that actually started.
    if (state->start_error) return make_error(*state->start_error);
    state->drags.push_back({window_label, paths, drag_image, false});
    state->callbacks.push_back(std::move(on_ended));
    return success();
}

std::vector<RecordedDrag> MemoryDragSession::drags() { return state_.lock()->drags; }

bool MemoryDragSession::end_session(std::size_t index) {
    std::function<void()> callback;
    {
        auto state = state_.lock();
        if (index >= state->drags.size() || state->drags[index].ended) return false;
        state->drags[index].ended = true;
        callback = std::move(state->callbacks[index]);
    }
    // The callback is moved out and run after the lock is released, so it may start another drag.
    // The ended flag makes a second end of the same index return false.
    if (callback) callback();
    return true;
}

void MemoryDragSession::fail_starts_with(std::optional<std::string> error) {
    state_.lock()->start_error = std::move(error);
}

}  // namespace pastorium::platform
