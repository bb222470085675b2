/*
 * Models running applications as a map from pid to a name and an ended flag, with an optional
 * front pid that only a launched, live app can take. Activation observers run, outside the lock,
 * each time activate or bring_to_front succeeds. terminate and clear_front change the front
 * without notifying anyone.
 */
#include "platform/memory/memory_workspace.h"

namespace pastorium::platform {

std::optional<std::string> MemoryWorkspace::frontmost_app_name() {
    auto state = state_.lock();
    if (!state->front) return std::nullopt;
    auto it = state->apps.find(*state->front);
    if (it == state->apps.end()) return std::nullopt;
    return it->second.name;
}

std::optional<std::int32_t> MemoryWorkspace::frontmost_pid() { return state_.lock()->front; }

bool MemoryWorkspace::has_ended(std::int32_t pid) {
    auto state = state_.lock();
    auto it = state->apps.find(pid);
    // A pid that was never launched counts as ended.
    return it == state->apps.end() || it->second.terminated;
}

bool MemoryWorkspace::activate(std::int32_t pid) {
    {
        auto state = state_.lock();
        // The request is recorded before the checks, so refused activations also show in
        // activation_requests.
        state->activation_requests.push_back(pid);
        auto it = state->apps.find(pid);
        if (it == state->apps.end() || it->second.terminated) return false;
        state->front = pid;
    }
    notify_activation();
    return true;
}

void MemoryWorkspace::add_activation_observer(std::function<void()> observer) {
    state_.lock()->observers.push_back(std::move(observer));
}

void MemoryWorkspace::launch(std::int32_t pid, std::optional<std::string> name) {
    // Launching a known pid again renames it and marks it live.
    state_.lock()->apps[pid] = App{std::move(name), false};
}

void MemoryWorkspace::bring_to_front(std::int32_t pid) {
    {
        auto state = state_.lock();
        auto it = state->apps.find(pid);
        if (it == state->apps.end() || it->second.terminated) return;
        state->front = pid;
    }
    notify_activation();
}

void MemoryWorkspace::clear_front() { state_.lock()->front.reset(); }

void MemoryWorkspace::terminate(std::int32_t pid) {
    auto state = state_.lock();
    auto it = state->apps.find(pid);
    if (it == state->apps.end()) return;
    it->second.terminated = true;
    if (state->front == pid) state->front.reset();
}

std::vector<std::int32_t> MemoryWorkspace::activation_requests() { return state_.lock()->activation_requests; }

void MemoryWorkspace::notify_activation() {
    // Observers are copied under the lock and called after it is released, so an observer may read
    // the workspace or add more observers.
    std::vector<std::function<void()>> observers = state_.lock()->observers;
    for (auto& observer : observers) observer();
}

}  // namespace pastorium::platform
