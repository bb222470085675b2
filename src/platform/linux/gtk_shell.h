#pragma once
// The GTK 3 + WebKitGTK 4.1 application shell's start: the session's claim, GTK,
// the data folder's lock, the window "main" with its page, the services, setup
// and the main loop. The window is gtk_window.h's, its page web_view.h's, the
// application handle gtk_app.h's. Everything that touches GTK, GDK, X or WebKit
// runs on the main thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/page_protocol.h"

namespace pastorium::platform::linux_shell {

// What the shell needs to know about the window and the page.
struct ShellConfig {
    std::string product_name;
    std::string bundle_identifier;
    WindowConfig window;
    std::string content_security_policy;
    // The glyph: the page's /favicon.ico.
    std::span<const std::uint8_t> icon_png;
    // The window's icon, PNG files of the sizes a window manager shows.
    std::vector<std::span<const std::uint8_t>> window_icon_pngs;
    // Set by the "--automation" argument: WebKit's WebDriver may drive the window.
    bool automation = false;
    // The window is created, its page loaded, but it is not shown until asked for.
    bool start_hidden = false;
    // What the window says if it stops loading the page, until the page gives its own words.
    StoppedPageTexts stopped_page_texts;
};

// A service installed in the shell before the loop runs, in the order given.
struct ShellPlugin {
    std::string name;
    std::function<void(AppHandle&)> install;
};

struct ShellBuilder {
    std::vector<ShellPlugin> plugins;
    // Registers the pasteboard, workspace and dragging services, after the plugins.
    std::function<void(AppHandle&)> register_platform;
    // Runs once on the main thread when the loop is ready and the window exists.
    std::function<Result<void>(const AppHandlePtr&)> setup;
    PageCallHandler invoke_handler;
    std::function<void(Window&, WindowEvent&)> window_listener;
    // Runs on the main thread with the arguments a later start of the program in
    // this session handed over; that start then ends.
    std::function<void(AppHandle&, const std::vector<std::string>&)> on_second_start;
};

// Builds the shell, runs its loop, answers the exit status. Failures to start
// (no display) are written as "error while running Pastorium: ..." with status 1;
// a setup failure as "Failed to setup app: ..." with status 1.
// One program per session and per data folder: with a session bus the shell is
// the unique application named by the bundle identifier, and a second start
// hands the first its arguments and answers 0; a data folder whose lock
// another program holds is refused with status 1 before anything opens there.
int run_shell(ShellBuilder builder, ShellConfig config, int argc, char** argv);

}  // namespace pastorium::platform::linux_shell
