/*
 * GtkApp is the GTK shell's AppHandle: it delivers events to the page on the main loop, holds them
 * while no page exists, and ends the loop only once. Start-up hands it the window and the page;
 * the page's held calls are released by whichever of set_page and setup_done comes last.
 */
#include "platform/linux/gtk_app.h"

#include <gtk/gtk.h>

#include "platform/data_dir.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/web_view.h"
#include "platform/page_protocol.h"

namespace pastorium::platform::linux_shell {

GtkApp::GtkApp(std::string bundle_identifier) : bundle_identifier_(std::move(bundle_identifier)) {
    remember_main_thread();
}

GtkApp::~GtkApp() = default;

Result<void> GtkApp::emit(const std::string& event, const nlohmann::json& payload) {
    // The event's script is built on the calling thread; only its delivery runs on the loop.
    // Before a page exists, at most kMaxHeldEvents are held and later ones are dropped.
    post_to_main_loop([this, script = event_script(event, payload)]() mutable {
        if (page_)
            page_->send_event(std::move(script));
        else if (events_before_page_.size() < PageProtocol::kMaxHeldEvents)
            events_before_page_.push_back(std::move(script));
    });
    return success();
}

void GtkApp::run_on_main_thread(const std::function<void()>& step) {
    // Once the loop is gone nothing would ever run a step handed to it.
    if (!is_main_thread() && quitting_.load()) return;
    run_on_main_loop(step);
}

Result<std::filesystem::path> GtkApp::app_data_dir() { return user_app_data_dir(bundle_identifier_); }

std::shared_ptr<Window> GtkApp::window(const std::string& label) {
    if (label == kMainWindowLabel) return main_window_;
    return nullptr;
}

void GtkApp::hide() {
    run_on_main_thread([this] {
        if (main_window_) main_window_->hide();
    });
}

void GtkApp::exit(int code) {
    exit_code_ = code;
    post_to_main_loop([this] { quit(); });
}

void GtkApp::quit() {
    // The exchange lets SIGINT, SIGTERM and exit all call this while gtk_main_quit runs once; once
    // the flag is set, run_on_main_thread also stops accepting steps from other threads.
    if (quitting_.exchange(true)) return;
    gtk_main_quit();
}

void GtkApp::set_main_window(std::shared_ptr<GtkMainWindow> window) { main_window_ = std::move(window); }

void GtkApp::set_page(std::unique_ptr<PageView> page) {
    page_ = std::move(page);
    for (auto& script : events_before_page_) page_->send_event(std::move(script));
    events_before_page_.clear();
    // When setup finished before the page existed, the held calls are released here rather than in
    // setup_done.
    if (setup_done_) page_->release_calls();
}

void GtkApp::setup_done() {
    setup_done_ = true;
    if (page_) page_->release_calls();
}

}  // namespace pastorium::platform::linux_shell
