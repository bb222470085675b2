#pragma once
// The running applications as the program needs them: which one is in front,
// bringing one back to the front, and being told when the front one changes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pastorium::platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    // The front application's localized name; none when there is no front
    // application or it has no name.
    virtual std::optional<std::string> frontmost_app_name() = 0;
    // The front application's process id; none when there is no front application.
    virtual std::optional<std::int32_t> frontmost_pid() = 0;

    // Whether the process is gone: no running application has the id, or it has terminated.
    virtual bool has_ended(std::int32_t pid) = 0;
    // Brings the application with the id to the front; false when it could not.
    virtual bool activate(std::int32_t pid) = 0;

    // Calls the observer after every activation of any application, on the
    // main thread. Observers stay for the rest of the run.
    virtual void add_activation_observer(std::function<void()> observer) = 0;
};

}  // namespace pastorium::platform
