#pragma once
// The web view of the window "main": the page served under `pastorium://localhost`
// with the content security policy, the navigation policy that keeps it there,
// the bridge that carries calls and events between the page and the page
// protocol (platform/page_protocol.h), and WebKit's automation for WebDriver.
// Main thread only, except that a call's answer may come from any thread. When the
// web process ends, the page is loaded again, unless it keeps ending: then the
// window shows a line saying so and a button that loads it again, and the rest of
// the program goes on. WebKitGTK must have been loaded first (webkit_library.h);
// this header names only its types.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/app_handle.h"
#include "platform/page_protocol.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitWebView WebKitWebView;

namespace pastorium::platform::linux_shell {

class GtkMainWindow;

struct PageConfig {
    // The name the automation session gives WebDriver.
    std::string product_name;
    std::string content_security_policy;
    // Answers the browser's own question for /favicon.ico.
    std::span<const std::uint8_t> icon_png;
    // Set by the "--automation" argument: WebKit's WebDriver may drive the window.
    bool automation = false;
    // The page's local storage and cache live here and survive restarts; none leaves them to WebKit.
    std::optional<std::filesystem::path> data_dir;
    // What the window says once it stops loading the page.
    std::shared_ptr<StoppedPageLabels> stopped_page;
};

class PageView {
public:
    // Puts the web view in the window and starts loading the page. The page's
    // calls wait until `release_calls`; `app` is handed to every call.
    PageView(PageConfig config, GtkMainWindow& window, std::weak_ptr<AppHandle> app, PageCallHandler handler);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    // Runs the event's script in the page, or holds it until the page listens.
    void send_event(std::string script) { protocol_.send_event(std::move(script)); }
    void release_calls() { protocol_.release_calls(); }

private:
    // WebKit's signal handlers, in web_view.cpp.
    friend struct PageViewSignals;
    void handle_message(JSCValue* message);
    void load_page();
    void web_process_ended(const char* why);
    // The page's place goes to the line and the button, and back to the page.
    void show_stopped_view();
    void load_page_for_user();

    // Where a call's answer goes, in web_view.cpp.
    struct AnswerTarget;

    PageConfig config_;
    GtkMainWindow& window_;
    std::weak_ptr<AppHandle> app_;
    PageProtocol protocol_;
    WebKitWebView* web_view_ = nullptr;
    // In the window instead of the web view, which is held meanwhile; none while the page is there.
    GtkWidget* stopped_view_ = nullptr;
    std::shared_ptr<AnswerTarget> answers_;
    WebProcessEnds process_ends_;
};

}  // namespace pastorium::platform::linux_shell
