#pragma once
// The seam to the application shell. The program sees the shell only through
// this handle: state found by type, events to every web view, steps run on the
// main thread, the data folder, windows by label, hide and exit.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace pastorium::platform {

// The label of the application's one window, which drags start from.
inline constexpr std::string_view kMainWindowLabel = "main";

// The window "main" as it opens; the shell leaves every other setting at its default.
struct WindowSize {
    int width, height;
};
struct WindowConfig {
    std::string_view title;
    WindowSize size;
    WindowSize min_size;
    bool resizable;
};

// A window the shell created from the configuration. Queries and operations
// belong to the main thread; the shell hands calls from elsewhere there.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void unminimize() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    // Whether the desktop has the window in front with the keyboard focus.
    virtual bool is_focused() const = 0;
    // Whether the window is on the workspace the user is on; always, on a
    // desktop without workspaces and for a window on all of them.
    virtual bool is_on_current_workspace() const = 0;
    virtual void move_to_current_workspace() = 0;
};

// What the shell tells the one window-event listener.
struct WindowEvent {
    enum class Kind { close_requested, other };
    Kind kind = Kind::other;
    // Set by the listener to keep the window open after a close request.
    bool refuse_close = false;
};

// State handed to the shell once and found by its type for the rest of the run.
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::lock_guard lock(mutex_);
        states_[std::type_index(typeid(T))] = std::move(state);
    }

    template <class T>
    std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    StateRegistry& states() { return states_; }
    template <class T>
    std::shared_ptr<T> state() const {
        return states_.find<T>();
    }

    // Sends an event with a JSON payload to every web view.
    virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;

    // Runs the step on the main thread and waits for it to finish.
    virtual void run_on_main_thread(const std::function<void()>& step) = 0;

    // The per-user data folder joined with the bundle identifier (not created here).
    virtual Result<std::filesystem::path> app_data_dir() = 0;

    virtual std::shared_ptr<Window> window(const std::string& label) = 0;

    // Hides every window of the application.
    virtual void hide() = 0;

    virtual void exit(int code) = 0;

private:
    StateRegistry states_;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace pastorium::platform
