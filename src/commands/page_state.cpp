/*
 * Tells whether the page has started, from the app's registered PageStart flag.
 */
#include "commands/page_state.h"

namespace pastorium::commands {

bool page_reached(platform::AppHandle& app) {
    auto page = app.state<PageStart>();
    return page && page->reached.load();
}

}  // namespace pastorium::commands
