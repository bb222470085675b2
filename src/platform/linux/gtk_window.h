#pragma once
// The window "main" of the GTK shell: the GTK window made from the
// configuration, its queries and operations for the desktop layer, its close
// request, and the Ctrl+Q (quit) and Ctrl+W (close) keys, taken before the page
// sees them.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/app_handle.h"
#include "platform/linux/window_placement.h"

namespace pastorium::platform::linux_shell {

// The one window-event listener.
using WindowListener = std::function<void(Window&, WindowEvent&)>;

class GtkMainWindow : public Window {
public:
    // On the main thread: makes the window, not shown, its icon given as PNG files
    // of several sizes. `app` runs steps handed from other threads and is asked to exit by Ctrl+Q.
    GtkMainWindow(AppHandle& app, const WindowConfig& config,
                  const std::vector<std::span<const std::uint8_t>>& icon_pngs, WindowListener listener);
    ~GtkMainWindow() override;

    std::string label() const override { return std::string(kMainWindowLabel); }
    void show() override;
    void hide() override;
    void focus() override;
    void unminimize() override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_focused() const override;
    bool is_on_current_workspace() const override;
    void move_to_current_workspace() override;

    // As the program starts: shown and presented, sent to the X server at once
    // rather than when the loop first runs. Main thread.
    void show_at_start();

    GtkWidget* widget() const { return widget_; }

    // How to run a step once the page has answered for the keys it was already given;
    // without one the step runs at once. Main thread.
    void set_after_page_keys(std::function<void(std::function<void()>)> after_page_keys) {
        after_page_keys_ = std::move(after_page_keys);
    }

private:
    template <class T>
    T on_main(const std::function<T()>& step) const;

    static GType widget_type();
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data);
    static gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data);
    void request_close();
    void remember_place();
    void return_to_hidden_place();

    AppHandle& app_;
    GtkWidget* widget_;
    WindowListener listener_;
    std::function<void(std::function<void()>)> after_page_keys_;
    std::optional<guint16> swallowed_release_;
    WindowSize min_size_;
    // The frame's rectangle when the window was last hidden; none before then.
    std::optional<ScreenRect> hidden_place_;
};

}  // namespace pastorium::platform::linux_shell
