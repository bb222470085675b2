#pragma once
// In-memory running applications for tests: the test launches, fronts and
// ends applications; the program's side sees the Workspace interface.
#include <map>
#include <vector>

#include "common/guarded.h"
#include "platform/workspace.h"

namespace pastorium::platform {

class MemoryWorkspace : public Workspace {
public:
    std::optional<std::string> frontmost_app_name() override;
    std::optional<std::int32_t> frontmost_pid() override;
    bool has_ended(std::int32_t pid) override;
    bool activate(std::int32_t pid) override;
    void add_activation_observer(std::function<void()> observer) override;

    // Test side. An application without a name has `name` none.
    void launch(std::int32_t pid, std::optional<std::string> name);
    // Brings a launched, running application to the front and tells the
    // observers, on the calling thread, as the system would.
    void bring_to_front(std::int32_t pid);
    // No application in front.
    void clear_front();
    // The application stays known but terminated; it leaves the front.
    void terminate(std::int32_t pid);
    // Every pid that `activate` was asked for, in order.
    std::vector<std::int32_t> activation_requests();

private:
    struct App {
        std::optional<std::string> name;
        bool terminated = false;
    };
    struct State {
        std::map<std::int32_t, App> apps;
        std::optional<std::int32_t> front;
        std::vector<std::int32_t> activation_requests;
        std::vector<std::function<void()>> observers;
    };
    // Observers run with no lock held, so they may call back in.
    void notify_activation();

    Guarded<State> state_;
};

}  // namespace pastorium::platform
