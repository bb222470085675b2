/*
 * Asks the review bridge for the native prompt, treating any answer but 1 as a failure, and, in
 * store builds only, starts the opener on the store's review page without waiting for it.
 */
#include "desktop/store_review.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "common/i18n_error.h"
#include "desktop/rating.h"
#include "review_bridge.h"

extern char** environ;

namespace pastorium::desktop {

Result<std::string> request_review_task() {
    std::int32_t code = request_store_review();
    if (code == 1) return std::string("requested");
    return make_error("the review bridge answered " + std::to_string(code));
}

Result<void> open_store_review() {
    // Checked first, so outside a store build nothing is spawned.
    if (!is_store_build()) return make_error(make_i18n_error("error.rate.notStore"));
    std::string command = kOpenCommand, address = kStoreReviewAddress;
    char* argv[] = {command.data(), address.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp looks the opener up in PATH and returns its error number instead of setting
    // errno, hence the generic_category message.
    int failed = posix_spawnp(&child, command.c_str(), nullptr, nullptr, argv, environ);
    if (failed != 0)
        return make_error(make_i18n_error("error.rate.wouldNotOpen",
                                                    {{"error", std::error_code(failed, std::generic_category()).message()}}));
    // Nobody looks at the opener's exit; a thread of its own reaps it.
    try {
        std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
    }
    return success();
}

}  // namespace pastorium::desktop
