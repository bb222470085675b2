#include "platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/product.h"
#include "platform/data_dir.h"
#include "platform/linux/gtk_app.h"
#include "platform/linux/gtk_start.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/system_fonts.h"
#include "platform/linux/web_view.h"
#include "platform/linux/webkit_library.h"

namespace pastorium::platform::linux_shell {
namespace {

// Long enough for a loaded machine, short enough that a wedged bus does not hold up the quit.
constexpr std::chrono::milliseconds kRepliesLeaveWithin{2000};

void report_start_failure(const std::string& reason) {
    const std::string name(product::kName);
    std::fprintf(stderr, "error while running %s: %s\n", name.c_str(), reason.c_str());
}

// Taken before any window or service exists: the page keeps its storage in the folder.
// A folder that cannot be made is setup's failure to report. False when the start must end.
bool lock_data_folder(GtkApp& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return true;
    std::error_code unmade;
    std::filesystem::create_directories(*data_dir, unmade);
    if (unmade) return true;
    auto lock = lock_data_dir(*data_dir);
    if (!lock) {
        if (lock.error() == data_dir_in_use_text(*data_dir))
            std::fprintf(stderr, "%s\n", lock.error().c_str());
        else
            report_start_failure(lock.error());
        return false;
    }
    app.states().manage(std::move(lock).value());
    return true;
}

}  // namespace

int run_shell(ShellBuilder builder, ShellConfig config, int argc, char** argv) {
    if (auto display = find_display(); !display) {
        report_start_failure(display.error());
        return 1;
    }
    // Before GTK: a second start only hands its arguments over and ends.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto app_slot = std::make_shared<std::weak_ptr<GtkApp>>();
    auto claimed = claim_session(config.bundle_identifier, arguments,
                                 [app_slot, handed = builder.on_second_start](std::vector<std::string> arguments) {
                                     if (auto held = app_slot->lock(); held && handed) handed(*held, arguments);
                                 });
    if (!claimed) {
        report_start_failure(claimed.error());
        return 1;
    }
    if (claimed->handed_over) {
        const std::string name(product::kName);
        std::fprintf(stderr, config.start_hidden ? "%s is already running.\n"
                                                 : "%s is already running; its window was brought up.\n",
                     name.c_str());
        return 0;
    }
    if (auto started = start_gtk(&argc, &argv); !started) {
        report_start_failure(started.error());
        return 1;
    }
    auto app = std::make_shared<GtkApp>(config.bundle_identifier);
    *app_slot = app;
    // Both signals end the loop, from here on: the process then leaves with status 0.
    auto stop = +[](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGINT, stop, app.get());
    g_unix_signal_add(SIGTERM, stop, app.get());

    if (!lock_data_folder(*app)) return 1;

    // The library starts loading (a later start never gets here), the window is built and shown
    // while it loads, and the page follows once both are there: the step that makes it runs on
    // the main loop, which first turns once the window is up. The page's calls wait until setup
    // has run, so it sees the order of a start that built them last.
    PageConfig page{config.product_name, config.content_security_policy, config.icon_png, config.automation, {}, {}};
    if (auto data_dir = app->app_data_dir()) page.data_dir = *data_dir;
    page.stopped_page = std::make_shared<StoppedPageLabels>();
    *page.stopped_page->texts.lock() = config.stopped_page_texts;
    app->states().manage(page.stopped_page);
    // Making the page asks fontconfig which fonts are installed; its configuration is read meanwhile.
    load_font_config_in_background();
    load_webkit_library_in_background(
        [app, page = std::move(page), handler = std::move(builder.invoke_handler)](Result<void> loaded) {
            if (!loaded) {
                report_start_failure(loaded.error());
                app->exit(1);
                return;
            }
            app->set_page(std::make_unique<PageView>(page, *app->main_window(), app, handler));
        });
    auto window = std::make_shared<GtkMainWindow>(*app, config.window, config.window_icon_pngs,
                                                  std::move(builder.window_listener));
    app->set_main_window(window);
    if (!config.start_hidden) window->show_at_start();

    for (const auto& plugin : builder.plugins)
        if (plugin.install) plugin.install(*app);
    if (builder.register_platform) builder.register_platform(*app);

    struct Ready {
        std::shared_ptr<GtkApp> app;
        std::function<Result<void>(const AppHandlePtr&)> setup;
    };
    auto* ready = new Ready{app, std::move(builder.setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
            auto* ready = static_cast<Ready*>(data);
            if (ready->setup && !ready->setup(ready->app))
                ready->app->exit(1);
            else
                ready->app->setup_done();
            return G_SOURCE_REMOVE;
        },
        ready, +[](gpointer data) { delete static_cast<Ready*>(data); });

    gtk_main();
    // A peer's call answered last, the status-bar menu's Quit say, gets its reply.
    flush_session_bus(claimed->bus, kRepliesLeaveWithin);
    return app->exit_code();
}

}  // namespace pastorium::platform::linux_shell
