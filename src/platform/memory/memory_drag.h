#pragma once
// An in-memory drag for tests: records each request and lets the test end
// the session, as the user's drop or cancel would.
#include <optional>
#include <vector>

#include "common/guarded.h"
#include "platform/drag.h"

namespace pastorium::platform {

struct RecordedDrag {
    std::string window_label;
    std::vector<std::string> paths;
    std::vector<std::uint8_t> drag_image;
    bool ended = false;
};

class MemoryDragSession : public DragSession {
public:
    Result<void> start_file_drag(const std::string& window_label, const std::vector<std::string>& paths,
                                 const std::vector<std::uint8_t>& drag_image,
                                 std::function<void()> on_ended) override;

    // Test side.
    std::vector<RecordedDrag> drags();
    // Ends the index-th started session, running its callback on the calling
    // thread; false when there is no such session or it has already ended.
    bool end_session(std::size_t index);
    // While set, starting a drag fails with this text.
    void fail_starts_with(std::optional<std::string> error);

private:
    struct State {
        std::vector<RecordedDrag> drags;
        std::vector<std::function<void()>> callbacks;
        std::optional<std::string> start_error;
    };
    Guarded<State> state_;
};

}  // namespace pastorium::platform
