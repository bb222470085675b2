#pragma once
// What a command body receives: its call, the reader of its arguments and the
// states its table entry names, found once by the dispatcher before the body
// runs. Bodies never look a state up themselves.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "commands/call.h"

namespace pastorium::store {
struct AppState;
}
namespace pastorium::capture {
struct CaptureState;
}
namespace pastorium::platform {
class Pasteboard;
class Workspace;
class DragSession;
}  // namespace pastorium::platform
namespace pastorium::desktop {
struct TrayLabels;
struct UpdaterPlugin;
}  // namespace pastorium::desktop

namespace pastorium::commands {

struct PageStart;

// A state a command takes, by the name its missing-state text gives it.
enum class Need : std::uint8_t {
    state,       // store::AppState
    capture,     // capture::CaptureState
    pasteboard,  // platform::Pasteboard
    workspace,   // platform::Workspace
    drag,        // platform::DragSession
    labels,      // desktop::TrayLabels
    updater,     // desktop::UpdaterPlugin
    page,        // PageStart
};

struct NeedEntry {
    constexpr NeedEntry(Need need = Need::state, bool optional = false) : need(need), optional(optional) {}
    Need need;
    // Found when registered; a missing one is no failure.
    bool optional;
};
constexpr NeedEntry if_any(Need need) { return {need, true}; }

// A command's states (at most four) in the order they are found: the first one
// missing answers the call.
class Needs {
public:
    constexpr Needs() = default;
    constexpr Needs(std::initializer_list<NeedEntry> needs) {
        for (const NeedEntry& need : needs) list_[count_++] = need;
    }
    std::span<const NeedEntry> entries() const { return {list_.data(), count_}; }

private:
    std::array<NeedEntry, 4> list_{};
    std::size_t count_ = 0;
};

struct CommandContext {
    explicit CommandContext(const CommandCall& call) : call(call), app(call.app), args(call) {}

    const CommandCall& call;
    const platform::AppHandlePtr& app;
    ArgumentReader args;

    // Set for each need of the command's entry (an optional one may stay empty).
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<capture::CaptureState> capture;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::DragSession> drag;
    std::shared_ptr<desktop::TrayLabels> labels;
    std::shared_ptr<desktop::UpdaterPlugin> updater;
    std::shared_ptr<PageStart> page;
};

// Finds the needs in the call's shell, in order; the first one missing fails with
// "state not managed for field `{need}` on command `{name}`. You must call `.manage()` ...".
Result<void> find_needs(CommandContext& context, const Needs& needs);

}  // namespace pastorium::commands
