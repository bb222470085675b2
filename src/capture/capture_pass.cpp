/*
 * One pass turns the current pasteboard contents into a stored item or a reason to skip it. It
 * returns early while paused, counts privacy-marked copies and emits the new count, drops the copy
 * that matches the program's own last write, then skips never-capture applications and text the
 * detectors flag before inserting into the database and emitting the item's category. It shares
 * CaptureState with the watch loop and reaches the database only through the AppState lock, which
 * it takes twice and never holds across the detectors.
 */
#include "capture/capture_pass.h"

#include <utility>

#include "capture/pasteboard_read.h"
#include "common/clock.h"
#include "content/clip_content.h"
#include "guard/detectors.h"
#include "guard/guard_state.h"
#include "platform/page_events.h"
#include "store/database.h"
#include "store/items.h"

namespace pastorium::capture {

void capture_pass(platform::AppHandle& app, CaptureState& state, platform::Pasteboard& pasteboard,
                  platform::Workspace& workspace) {
    // A deadline of 0 is never in the future, while the largest value stays ahead of any clock
    // reading.
    if (state.pause_deadline.load() > clock::now()) return;
    std::uint32_t skips_before = state.privacy_skip_count.load();

    (void)pasteboard.take_read_failure();
    std::vector<std::string> types = pasteboard.types();
    SourceSlot recorded;
    {
        auto slot = state.source_app_slot.lock();
        // The slot is emptied so a recorded source serves one pass only; a poisoned lock leaves
        // nothing recorded, and the front application is asked instead.
        if (!slot.poisoned()) recorded = std::exchange(*slot, std::nullopt);
    }

    std::optional<content::ClipContent> clip;
    if (has_privacy_marker(types)) {
        // A recorded inner nullopt (no name) is used as it is rather than asking the workspace.
        std::optional<std::string> source = recorded ? *recorded : workspace.frontmost_app_name();
        state.privacy_skip_count.fetch_add(1);
        guard::count_privacy_skip(state.privacy_skip_tally, guard::source_name(source));
    } else {
        clip = read_clip_content(types, pasteboard);
        if (!clip) {
            if (auto failure = pasteboard.take_read_failure()) state.report_dropped_copy(*failure);
        }
    }
    if (!clip) {
        std::uint32_t skips = state.privacy_skip_count.load();
        // The event fires only when the count moved during this pass, so an empty pasteboard emits
        // nothing.
        if (skips != skips_before) (void)app.emit(platform::kPrivacySkipEvent, skips);
        return;
    }

    // At most one incoming copy is dropped for each write of ours.
    if (state.self_write_hash.exchange(0) == content::content_hash(*clip)) return;

    std::optional<std::string> front_app = workspace.frontmost_app_name();
    auto app_state = app.state<store::AppState>();
    if (!app_state) return;

    std::vector<std::string> never_capture;
    bool iban_detection = false;
    {
        // A poisoned lock keeps the defaults: an empty never-capture list and IBAN detection off.
        auto db = app_state->db.lock();
        if (!db.poisoned()) {
            never_capture = guard::load_never_capture(*db);
            iban_detection = guard::load_guard_iban(*db);
        }
    }
    if (guard::is_never_capture(never_capture, front_app)) return;

    // Only text goes through the detectors; images and files are stored without them.
    if (const auto* text = std::get_if<content::Text>(&*clip)) {
        if (auto kind = guard::sensitive_kind(text->text, iban_detection);
            kind && !guard::is_kept(state.kept_guard_kinds, *kind)) {
            guard::count_guard_refusal(state.guard_refusal_tally, guard::source_name(front_app), *kind);
            (void)app.emit(platform::kGuardRefusedEvent, guard::guard_refusal_total(state.guard_refusal_tally));
            return;
        }
    }

    content::CapturedItem item = content::make_captured_item(std::move(*clip));
    bool stored = false;
    {
        auto db = app_state->db.lock();
        if (db.poisoned()) {
            state.report_dropped_copy(kPoisonedLock);
            return;
        }
        auto inserted = store::insert_captured_item(*db, item, clock::now());
        if (!inserted) state.report_dropped_copy(inserted.error());
        // The event needs both a successful insert and a true answer; an error is reported and a
        // false answer emits nothing.
        stored = inserted && *inserted;
    }
    if (stored) (void)app.emit(platform::kNewItemEvent, item.category);
}

}  // namespace pastorium::capture
