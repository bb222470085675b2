/*
 * Fills only the tray step: the status-bar menu is built with translated labels for show, pause,
 * quit and resume, and a failure returned here stops setup_app.
 */
#include "app/status_bar_services.h"

#include "commands/messages.h"
#include "desktop/status_bar.h"

namespace pastorium::app {

void status_bar_start_services(StartServices& services) {
    services.build_tray = [](const platform::AppHandlePtr& app) {
        using commands::translate;
        return desktop::build_tray(
            app, {translate("tray.show"), translate("tray.pause"), translate("tray.quit"), translate("pause.resume")});
    };
}

}  // namespace pastorium::app
