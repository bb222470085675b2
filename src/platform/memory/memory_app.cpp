/*
 * Stands in for a desktop shell in tests: one loop thread plays the main thread and runs queued
 * steps in order, while emitted events are recorded and handed to an optional listener. The
 * destructor stops the loop only once its queue is empty, so steps queued before it still run.
 */
#include "platform/memory/memory_app.h"

#include <future>

namespace pastorium::platform {

MemoryApp::MemoryApp(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)), main_window_(std::make_shared<MemoryWindow>(std::string(kMainWindowLabel))) {
    loop_thread_ = std::thread([this] { loop(); });
}

MemoryApp::~MemoryApp() {
    {
        std::lock_guard lock(loop_mutex_);
        stopping_ = true;
    }
    loop_wake_.notify_all();
    loop_thread_.join();
}

void MemoryApp::loop() {
    std::unique_lock lock(loop_mutex_);
    for (;;) {
        loop_wake_.wait(lock, [&] { return stopping_ || !steps_.empty(); });
        if (steps_.empty()) return;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        // The lock is released while a step runs, so the step may queue more steps and other
        // threads can enqueue without waiting for it.
        lock.unlock();
        step();
        lock.lock();
    }
}

Result<void> MemoryApp::emit(const std::string& event, const nlohmann::json& payload) {
    std::function<void(const EmittedEvent&)> listener;
    EmittedEvent recorded{event, payload};
    {
        std::lock_guard lock(events_mutex_);
        events_.push_back(recorded);
        listener = listener_;
    }
    // The listener is copied under the lock and called after it is released, so the listener may
    // call events() or clear_events() without deadlocking on the same mutex.
    if (listener) listener(recorded);
    return success();
}

void MemoryApp::run_on_main_thread(const std::function<void()>& step) {
    // A call from the loop thread runs the step at once, because queueing it would wait on a loop
    // that is itself waiting.
    if (std::this_thread::get_id() == loop_thread_.get_id()) {
        step();
        return;
    }
    std::packaged_task<void()> task(step);
    auto done = task.get_future();
    {
        std::lock_guard lock(loop_mutex_);
        // The queued lambda refers to the local task. This holds only because done.get() below
        // blocks until the loop has run it. An exception thrown by the step is stored in the
        // future and rethrown here in the caller.
        steps_.emplace_back([&task] { task(); });
    }
    loop_wake_.notify_all();
    done.get();
}

Result<std::filesystem::path> MemoryApp::app_data_dir() {
    if (data_dir_error_) return make_error(*data_dir_error_);
    return data_dir_;
}

std::shared_ptr<Window> MemoryApp::window(const std::string& label) {
    if (label == main_window_->label()) return main_window_;
    return nullptr;
}

void MemoryApp::hide() {
    hide_count_.fetch_add(1);
    main_window_->hide();
}

// The in-memory shell has no event loop to end; it remembers the request.
void MemoryApp::exit(int code) { exit_code_.store(code); }

std::optional<int> MemoryApp::exit_code() const {
    int code = exit_code_.load();
    // exit_code_ starts at -1, so both no request and any negative code read back as none.
    if (code < 0) return std::nullopt;
    return code;
}

void MemoryApp::set_event_listener(std::function<void(const EmittedEvent&)> listener) {
    std::lock_guard lock(events_mutex_);
    listener_ = std::move(listener);
}

std::vector<EmittedEvent> MemoryApp::events() const {
    std::lock_guard lock(events_mutex_);
    return events_;
}

void MemoryApp::clear_events() {
    std::lock_guard lock(events_mutex_);
    events_.clear();
}

void MemoryApp::fail_data_dir(std::optional<std::string> error) { data_dir_error_ = std::move(error); }

int MemoryApp::hide_count() const { return hide_count_.load(); }

}  // namespace pastorium::platform
