/*
 * Answers the page's questions about the program; host_platform also marks the page as started.
 */
#include "commands/program_bodies.h"

#include "commands/page_state.h"
#include "common/version.h"

namespace pastorium::commands::program_bodies {

CommandAnswer app_version(const CommandContext&) { return answer_ok(version::kText); }

CommandAnswer host_platform(const CommandContext& context) {
    // Without a PageStart in the context there is nothing to mark.
    if (context.page) context.page->reached.store(true);
    return answer_ok(kHostPlatform);
}

}  // namespace pastorium::commands::program_bodies
