// Pastorium's entry: the shell with its three services, the setup routine, the
// page's command handler and the one window listener, then the event loop.
#include <unistd.h>

#include <cstdio>

#include "app/capture_services.h"
#include "app/config.h"
#include "common/allocator.h"
#include "common/icons.h"
#include "app/plugins.h"
#include "app/setup.h"
#include "app/start_options.h"
#include "app/status_bar_services.h"
#include "app/window_services.h"
#include "commands/messages.h"
#include "commands/page_call.h"
#include "desktop/main_window.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/window_icons.h"

using namespace pastorium;

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread takes the one heap.
    allocator::share_one_heap();
    platform::linux_shell::ShellBuilder builder;
    auto start = app::program_start(argc, argv);
    builder.plugins.push_back(
        {"updater", [start](platform::AppHandle& app) { app::register_updater(app.states(), start); }});
    builder.plugins.push_back({"global-shortcut", [](platform::AppHandle& app) {
                                   platform::linux_shell::register_global_shortcuts(
                                       app, commands::translate("settings.shortcut.title"));
                               }});
    builder.plugins.push_back(
        {"autostart", [start](platform::AppHandle& app) { app::register_autostart(app.states(), start); }});
    builder.register_platform = platform::linux_shell::register_linux_platform;
    builder.setup = [](const platform::AppHandlePtr& app) -> Result<void> {
        auto services = app::default_start_services();
        app::status_bar_start_services(services);
        app::capture_start_services(services);
        app::window_start_services(services);
        auto started = app::setup_app(app, services);
        if (!started) std::fprintf(stderr, "%s\n", app::setup_failure_text(started.error()).c_str());
        return started;
    };
    builder.invoke_handler = [](const std::string& name, std::string_view arguments, platform::AppHandlePtr app,
                                platform::PageReply reply) {
        commands::call_from_page(name, arguments, std::move(app), [reply = std::move(reply)](commands::CommandAnswer answer) {
            reply(answer.ok, std::move(answer.json));
        });
    };
    builder.window_listener = desktop::on_window_event;
    // A second start in the session brings the window up unless it was started hidden; it never puts it away.
    builder.on_second_start = app::on_second_start;

    platform::linux_shell::ShellConfig config;
    config.product_name = std::string(config::kProductName);
    config.bundle_identifier = std::string(config::kBundleIdentifier);
    config.window = config::kMainWindow;
    config.content_security_policy = std::string(config::kContentSecurityPolicy);
    config.icon_png = icons::icon_png();
    config.window_icon_pngs = platform::linux_shell::window_icon_pngs();
    auto options = app::read_start_options(start.args);
    config.automation = options.automation;
    config.start_hidden = options.hidden;
    config.stopped_page_texts = {commands::translate("window.stopped"), commands::translate("window.reload"), {}};

    int status = platform::linux_shell::run_shell(std::move(builder), std::move(config), argc, argv);
    // The capture and retention threads run to the end of the process; nothing joins them.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
