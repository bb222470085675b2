#include "commands/guard_bodies.h"

#include "capture/capture_state.h"
#include "common/i18n_error.h"
#include "common/unicode.h"
#include "guard/guard_state.h"
#include "store/database.h"

namespace pastorium::commands::guard_bodies {

using capture::CaptureState;
using store::AppState;

CommandAnswer privacy_skips(const CommandCall& call) {
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    return answer_ok((*capture_state)->privacy_skip_count.load());
}

CommandAnswer privacy_skip_sources(const CommandCall& call) {
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    return answer_ok_raw(guard::privacy_skip_rows_json((*capture_state)->privacy_skip_tally));
}

CommandAnswer guard_refused(const CommandCall& call) {
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    return answer_ok_raw(guard::guard_refusal_rows_json((*capture_state)->guard_refusal_tally));
}

CommandAnswer guard_keep_kind(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(kind_text, args.text("kind"));
    auto kind = guard::guard_kind_from_text(*kind_text);
    if (!kind) return answer_ok(false);
    TAKE_OR_ANSWER(capture_state, find_state<CaptureState>(call, "capture"));
    guard::keep_guard_kind((*capture_state)->kept_guard_kinds, *kind);
    return answer_ok(true);
}

CommandAnswer get_guard_iban(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    auto db = (*state)->db.lock();
    if (db.poisoned()) return answer_ok(false);
    return answer_ok(guard::load_guard_iban(*db));
}

CommandAnswer set_guard_iban(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(on, args.boolean("on"));
    auto db = (*state)->db.lock();
    if (db.poisoned()) return answer_error(kPoisonedLock);
    auto written = store::write_pref(*db, guard::kGuardIbanPref, *on ? "1" : "0");
    if (!written) return answer_error(written.error());
    return answer_ok(*on);
}

CommandAnswer get_never_capture(const CommandCall& call) {
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    std::vector<std::string> list;
    {
        auto db = (*state)->db.lock();
        if (db.poisoned()) return answer_error(kPoisonedLock);
        list = guard::load_never_capture(*db);
    }
    return answer_ok(Json(list));
}

CommandAnswer set_never_capture(const CommandCall& call) {
    ArgumentReader args(call);
    TAKE_OR_ANSWER(state, find_state<AppState>(call, "state"));
    TAKE_OR_ANSWER(app_name, args.text("appName"));
    TAKE_OR_ANSWER(never, args.boolean("never"));
    std::string trimmed(unicode::trim_white_space(*app_name));
    if (trimmed.empty()) return answer_error(make_i18n_error("error.never.noName"));
    std::vector<std::string> list;
    {
        // One read-modify-write under the lock: capture sees the old list or the new one.
        auto db = (*state)->db.lock();
        if (db.poisoned()) return answer_error(kPoisonedLock);
        list = guard::edit_never_capture(guard::load_never_capture(*db), trimmed, *never);
        auto written = store::write_pref(*db, guard::kNeverCapturePref, guard::never_capture_json(list));
        if (!written) return answer_error(written.error());
    }
    return answer_ok(Json(list));
}

}  // namespace pastorium::commands::guard_bodies
