/*
 * Answers the privacy guard's commands from two sources. The capture state's counter, tallies and
 * kept kinds live for the run. The IBAN switch and the never-capture list are stored as
 * preferences in the database, read and written under its lock. A poisoned lock is an error for
 * every database command except reading the IBAN switch, which then reads as off.
 */
#include "commands/guard_bodies.h"

#include "capture/capture_state.h"
#include "common/i18n_error.h"
#include "common/unicode.h"
#include "guard/guard_state.h"
#include "store/database.h"

namespace pastorium::commands::guard_bodies {

CommandAnswer privacy_skips(const CommandContext& context) {
    // An atomic load of the counter, read without taking any lock.
    return answer_ok(context.capture->privacy_skip_count.load());
}

CommandAnswer privacy_skip_sources(const CommandContext& context) {
    return answer_ok_raw(guard::privacy_skip_rows_json(context.capture->privacy_skip_tally));
}

CommandAnswer guard_refused(const CommandContext& context) {
    return answer_ok_raw(guard::guard_refusal_rows_json(context.capture->guard_refusal_tally));
}

CommandAnswer guard_keep_kind(const CommandContext& context) {
    TAKE_OR_ANSWER(kind_text, context.args.text("kind"));
    auto kind = guard::guard_kind_from_text(*kind_text);
    // A kind name that is not recognized answers false rather than an error; true means the kind
    // was kept.
    if (!kind) return answer_ok(false);
    guard::keep_guard_kind(context.capture->kept_guard_kinds, *kind);
    return answer_ok(true);
}

CommandAnswer get_guard_iban(const CommandContext& context) {
    auto db = context.state->db.lock();
    // A poisoned lock reads as off rather than failing, so the page still gets a boolean.
    if (db.poisoned()) return answer_ok(false);
    return answer_ok(guard::load_guard_iban(*db));
}

CommandAnswer set_guard_iban(const CommandContext& context) {
    TAKE_OR_ANSWER(on, context.args.boolean("on"));
    auto db = context.state->db.lock();
    if (db.poisoned()) return answer_error(kPoisonedLock);
    // Stored as "1" or "0"; the answer echoes the value just written.
    auto written = store::write_pref(*db, guard::kGuardIbanPref, *on ? "1" : "0");
    if (!written) return answer_error(written.error());
    return answer_ok(*on);
}

CommandAnswer get_never_capture(const CommandContext& context) {
    std::vector<std::string> list;
    {
        auto db = context.state->db.lock();
        if (db.poisoned()) return answer_error(kPoisonedLock);
        // The scope releases the lock before the list is turned into JSON.
        list = guard::load_never_capture(*db);
    }
    return answer_ok(Json(list));
}

CommandAnswer set_never_capture(const CommandContext& context) {
    TAKE_OR_ANSWER(app_name, context.args.text("appName"));
    TAKE_OR_ANSWER(never, context.args.boolean("never"));
    // The name is trimmed first, so a name made only of white space is refused and stored names
    // carry no surrounding spaces.
    std::string trimmed(unicode::trim_white_space(*app_name));
    if (trimmed.empty()) return answer_error(make_i18n_error("error.never.noName"));
    std::vector<std::string> list;
    {
        // One read-modify-write under the lock: capture sees the old list or the new one.
        auto db = context.state->db.lock();
        if (db.poisoned()) return answer_error(kPoisonedLock);
        // The list is loaded, edited for this name and written back in the same lock; the edited
        // list is also the answer.
        list = guard::edit_never_capture(guard::load_never_capture(*db), trimmed, *never);
        auto written = store::write_pref(*db, guard::kNeverCapturePref, guard::never_capture_json(list));
        if (!written) return answer_error(written.error());
    }
    return answer_ok(Json(list));
}

}  // namespace pastorium::commands::guard_bodies
