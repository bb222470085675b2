#pragma once
// The in-memory shell: records emitted events, runs main-thread steps on a test
// loop thread and keeps its data folder wherever the test says.
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "platform/app_handle.h"

namespace pastorium::platform {

struct EmittedEvent {
    std::string name;
    nlohmann::json payload;
};

class MemoryWindow : public Window {
public:
    explicit MemoryWindow(std::string label) : label_(std::move(label)) {}
    std::string label() const override { return label_; }
    // A hidden window comes up where the user is, as a desktop maps a new window.
    void show() override {
        if (!visible_.exchange(true)) on_current_workspace_ = true;
    }
    void hide() override {
        visible_ = false;
        focused_ = false;
    }
    void focus() override {
        visible_ = true;
        focused_ = true;
    }
    bool is_visible() const override { return visible_; }
    bool is_minimized() const override { return minimized_; }
    bool is_focused() const override { return focused_; }
    bool is_on_current_workspace() const override { return on_current_workspace_; }
    void move_to_current_workspace() override { on_current_workspace_ = true; }
    void unminimize() override { minimized_ = false; }

    // Test side: as the user's minimize, or another window taking the focus.
    void minimize() {
        minimized_ = true;
        focused_ = false;
    }
    void lose_focus() { focused_ = false; }
    // As the user going to another workspace; the focus is left as it was.
    void leave_workspace() { on_current_workspace_ = false; }

private:
    std::string label_;
    std::atomic<bool> visible_{true};
    std::atomic<bool> minimized_{false};
    std::atomic<bool> focused_{true};
    std::atomic<bool> on_current_workspace_{true};
};

class MemoryApp : public AppHandle {
public:
    explicit MemoryApp(std::filesystem::path data_dir);
    ~MemoryApp() override;

    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    void run_on_main_thread(const std::function<void()>& step) override;
    Result<std::filesystem::path> app_data_dir() override;
    std::shared_ptr<Window> window(const std::string& label) override;
    std::shared_ptr<MemoryWindow> main_window() const { return main_window_; }
    void hide() override;
    void exit(int code) override;

    // Called on the emitting thread for every event, after it is recorded.
    void set_event_listener(std::function<void(const EmittedEvent&)> listener);
    std::vector<EmittedEvent> events() const;
    void clear_events();
    // Makes app_data_dir fail, as a shell without a home folder would.
    void fail_data_dir(std::optional<std::string> error);

    int hide_count() const;
    // The code of the last exit request, if any.
    std::optional<int> exit_code() const;

private:
    void loop();

    std::filesystem::path data_dir_;
    std::optional<std::string> data_dir_error_;
    std::shared_ptr<MemoryWindow> main_window_;

    mutable std::mutex events_mutex_;
    std::vector<EmittedEvent> events_;
    std::function<void(const EmittedEvent&)> listener_;

    std::mutex loop_mutex_;
    std::condition_variable loop_wake_;
    std::deque<std::function<void()>> steps_;
    bool stopping_ = false;
    std::thread loop_thread_;

    std::atomic<int> hide_count_{0};
    std::atomic<int> exit_code_{-1};
};

}  // namespace pastorium::platform
