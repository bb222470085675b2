/*
 * Answers the desktop commands by calling the autostart, updater, rating and store-review helpers
 * and turning their Results into command answers. Update checks share one flight: the call that
 * starts it posts the check to the blocking pool, and every call that joined is answered when the
 * outcome lands, so the body itself returns answer_later. Installing fetches the manifest again,
 * downloads and installs in one blocking run, then restarts. The rating moment is taken from the
 * database first, and only then is the review prompt requested, with its outcome written to
 * stderr.
 */
#include "commands/desktop_bodies.h"

#include <cstdio>

#include "common/version.h"
#include "commands/runtime.h"
#include "desktop/autostart.h"
#include "desktop/rating.h"
#include "desktop/store_review.h"
#include "desktop/updater.h"
#include "store/database.h"

namespace pastorium::commands::desktop_bodies {
namespace {

// The newline is added before writing so the line goes out in a single fwrite, and the flush sends
// it at once.
void write_stderr_line(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Shared by get_autostart and set_autostart: an error Result becomes an error answer, otherwise
// the login state is sent as raw JSON.
CommandAnswer respond_autostart_status(const Result<desktop::LoginState>& status) {
    if (!status) return answer_error(status.error());
    return answer_ok_raw(desktop::autostart_status_json(*status));
}

}  // namespace

CommandAnswer get_autostart(const CommandContext& context) {
    auto status = desktop::autostart_status(*context.app);
    if (!status) return answer_error(status.error());
    // The status lookup yields only the enabled state, so it is wrapped in a LoginState whose
    // second field is left empty.
    return respond_autostart_status(desktop::LoginState{*status, std::nullopt});
}

CommandAnswer set_autostart(const CommandContext& context) {
    TAKE_OR_ANSWER(on, context.args.boolean("on"));
    // Whatever set_autostart_enabled returns, error or new state, goes through the same responder
    // as get_autostart.
    return respond_autostart_status(desktop::set_autostart_enabled(*context.app, *on));
}

CommandAnswer update_check(const CommandContext& context) {
    // The updater is built from the shared updater state and the running version text; a build
    // failure is answered at once, before any flight is joined.
    auto updater = desktop::build_updater(*context.updater, version::kText);
    if (!updater) return answer_error(updater.error());
    auto flight = context.updater->checks;
    // The responder is captured from the call rather than the context, which is gone once this
    // body returns. An error outcome answers its text, an empty outcome answers null (no newer
    // release), and a release answers its JSON.
    bool first = flight->join([respond = context.call.respond](const desktop::UpdateCheckFlight::Outcome& release) {
        if (!release) return respond(answer_error(release.error()));
        if (!*release) return respond(answer_ok(nullptr));
        respond(answer_ok_raw(desktop::release_json(**release)));
    });
    // Neither this task nor a call that joins waits: the one check answers them all.
    if (first)
        asio::post(blocking_pool(), [flight, updater = std::move(updater).value()] {
            // An exception from the check becomes an error outcome, so land still runs and no
            // joined call is left unanswered.
            auto checked = [&]() -> desktop::UpdateCheckFlight::Outcome {
                try {
                    return desktop::check_for_update(updater);
                } catch (const std::exception& failure) {
                    return make_error(failure.what());
                }
            };
            flight->land(checked());
        });
    // answer_later tells the dispatcher not to respond; the flight's callback does.
    return answer_later();
}

CommandAnswer update_install(const CommandContext& context) {
    auto updater = desktop::build_updater(*context.updater, version::kText);
    if (!updater) return answer_error(updater.error());
    // The manifest is fetched again: nothing is kept from an earlier check.
    auto installed = run_blocking([&]() -> Result<void> {
        auto release = desktop::check_for_update(*updater);
        if (!release) return std::move(release).take_error();
        // Finding no newer release is an error here, unlike update_check, which answers null.
        if (!*release) return make_error("no update");
        return desktop::download_and_install(*updater, **release);
    });
    if (!installed) return answer_error(installed.error());
    if (!*installed) return answer_error(installed->error());
    // Whatever restart_program returns is answered as an error with its text; this command has no
    // success answer of its own.
    return answer_error(desktop::restart_program(*updater).text);
}

CommandAnswer rating_moment(const CommandContext& context) {
    // take_rating_moment decides from the database and the version whether to ask now; an empty
    // result answers false, and no prompt is requested.
    auto ask = desktop::take_rating_moment(context.state->db, version::kText);
    if (!ask) return answer_error(ask.error());
    if (!*ask) return answer_ok(false);
    // No lock is held while the prompt is requested; the ask stays recorded whatever happens.
    auto requested = run_blocking([] { return desktop::request_review_task(); });
    if (!requested) return answer_error(requested.error());
    // A failed prompt request is only logged; the answer stays true because the moment was already
    // taken.
    if (*requested)
        write_stderr_line("rating ask: " + **requested);
    else
        write_stderr_line("rating ask failed: " + requested->error());
    return answer_ok(true);
}

// Runs synchronously; the Result of opening the store review is answered as it is.
CommandAnswer open_store_review(const CommandContext&) { return answer_result(desktop::open_store_review()); }

}  // namespace pastorium::commands::desktop_bodies
