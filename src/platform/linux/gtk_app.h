#pragma once
// The application handle of the GTK shell: state by type, events to the page,
// steps on the main loop, the data folder, the window "main", hide and exit.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_handle.h"

namespace pastorium::platform::linux_shell {

class GtkMainWindow;
class PageView;

class GtkApp : public AppHandle {
public:
    // On the main thread, once GTK is up.
    explicit GtkApp(std::string bundle_identifier);
    ~GtkApp() override;

    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    void run_on_main_thread(const std::function<void()>& step) override;
    Result<std::filesystem::path> app_data_dir() override;
    std::shared_ptr<Window> window(const std::string& label) override;
    void hide() override;
    void exit(int code) override;

    // Ends the loop; the first call only.
    void quit();
    int exit_code() const { return exit_code_.load(); }

    // The window and its page, each handed over once by the start-up, on the main thread.
    // The page may come after setup has run: the events sent before are handed to it then.
    void set_main_window(std::shared_ptr<GtkMainWindow> window);
    const std::shared_ptr<GtkMainWindow>& main_window() const { return main_window_; }
    void set_page(std::unique_ptr<PageView> page);
    PageView* page() const { return page_.get(); }

    // Setup has run: the page's calls, held until now, are answered. Main thread.
    void setup_done();

private:
    std::string bundle_identifier_;
    std::shared_ptr<GtkMainWindow> main_window_;
    std::unique_ptr<PageView> page_;
    std::vector<std::string> events_before_page_;
    bool setup_done_ = false;
    std::atomic<bool> quitting_{false};
    std::atomic<int> exit_code_{0};
};

}  // namespace pastorium::platform::linux_shell
