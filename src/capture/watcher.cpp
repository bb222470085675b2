/*
 * Two detached threads turn pasteboard changes into capture passes. The watch loop polls the
 * change count and the frontmost application's name at a fixed interval; when the count moves, it
 * stores the application sampled on the tick before in the shared source slot and sends a notice.
 * The worker waits for a notice, lets the pasteboard settle, drains the notices queued meanwhile
 * and runs one capture pass for all of them. Both threads hold the CaptureState only weakly and
 * stop once it is gone or a channel call returns false. Their progress records let
 * wait_until_settled compare handled counts with the pasteboard's.
 */
#include "capture/watcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "capture/capture_pass.h"
#include "common/allocator.h"
#include "common/threads.h"
#include "store/database.h"

namespace pastorium::capture {
namespace {

using std::chrono::milliseconds;

// A change is credited to the application sampled on the previous tick. For example, a tick that
// reads count 5 with "A" in front, followed by a tick that reads count 6 with "B" in front, stores
// "A" for change 6.
void pasteboard_watch_loop(std::weak_ptr<CaptureState> weak_state, std::shared_ptr<NoticeChannel> notices,
                           std::shared_ptr<platform::Pasteboard> pasteboard,
                           std::shared_ptr<platform::Workspace> workspace, milliseconds poll_interval) {
    // The count at start is the baseline, so a copy already on the pasteboard sends no notice.
    std::int64_t last_count = pasteboard->change_count();
    std::optional<std::string> previous_sample = workspace->frontmost_app_name();
    // Records the starting count as seen, with no notice sent.
    if (auto state = weak_state.lock()) state->progress.record_tick(last_count, false);
    for (;;) {
        if (!notices->sleep_for(poll_interval)) return;
        std::int64_t count = pasteboard->change_count();
        std::optional<std::string> sample = workspace->frontmost_app_name();
        // The state is locked anew on each tick, so the loop ends on the first tick after the last
        // strong owner drops it.
        auto state = weak_state.lock();
        if (!state) return;
        bool sent = false;
        if (count != last_count) {
            {
                // A poisoned slot is left alone, but the notice below is still sent.
                auto slot = state->source_app_slot.lock();
                // The slot is written before the notice, so the worker finds this change's application.
                if (!slot.poisoned()) *slot = SourceSlot(std::in_place, previous_sample);
            }
            if (!notices->send()) return;
            sent = true;
        }
        // Every tick is recorded, changed or not, and only after the notice has gone out.
        state->progress.record_tick(count, sent);
        last_count = count;
        previous_sample = std::move(sample);
    }
}

void capture_worker(std::weak_ptr<platform::AppHandle> weak_app, std::weak_ptr<CaptureState> weak_state,
                    std::shared_ptr<NoticeChannel> notices, std::shared_ptr<platform::Pasteboard> pasteboard,
                    std::shared_ptr<platform::Workspace> workspace, milliseconds settle) {
    while (notices->receive()) {
        // sleep_for resumes for the time left when interrupted.
        std::this_thread::sleep_for(settle);
        // The notice received here plus those that arrived during the settle time; three quick
        // copies give one pass with taken = 3.
        std::uint64_t taken = 1 + notices->drain();
        auto app = weak_app.lock();
        auto state = weak_state.lock();
        if (!app || !state) return;
        try {
            capture_pass(*app, *state, *pasteboard, *workspace);
        } catch (const std::exception& failure) {
            // The copy is dropped; the next change gets a fresh pass.
            state->report_dropped_copy(failure.what());
        }
        // The copy's buffers are free now; a large one is not kept for good.
        allocator::give_back_free_memory();
        // Counts every notice consumed, whether the pass succeeded or its copy was dropped.
        state->progress.record_pass(taken);
    }
}

}  // namespace

// Aborts the process when the shell has no Pasteboard or Workspace, since both threads depend on
// them.
void start_watcher(const platform::AppHandlePtr& app, CaptureOptions options) {
    auto pasteboard = app->state<platform::Pasteboard>();
    auto workspace = app->state<platform::Workspace>();
    if (!pasteboard || !workspace) {
        std::fputs("capture: the shell registered no pasteboard or workspace\n", stderr);
        std::abort();
    }
    // A copy longer than the store holds in one row is given up while it is read, not after.
    if (auto app_state = app->state<store::AppState>()) {
        // With no AppState, or with a poisoned lock, no read limit is set here.
        auto db = app_state->db.lock();
        if (!db.poisoned()) pasteboard->limit_reads(db->largest_value_bytes());
    }
    // The state is registered even when no threads start; wait_until_settled then answers false.
    auto state = std::make_shared<CaptureState>(options);
    app->states().manage(state);
    if (!options.start_threads) return;
    // The threads share the notice channel, pasteboard and workspace strongly, but hold the state
    // only through weak pointers.
    spawn_detached_or_abort(pasteboard_watch_loop, std::weak_ptr<CaptureState>(state), state->notices, pasteboard, workspace,
                  options.poll_interval);
    spawn_detached_or_abort(capture_worker, std::weak_ptr<platform::AppHandle>(app), std::weak_ptr<CaptureState>(state),
                  state->notices, pasteboard, workspace, options.settle);
}

bool wait_until_settled(platform::AppHandle& app, std::chrono::milliseconds timeout) {
    auto state = app.state<CaptureState>();
    auto pasteboard = app.state<platform::Pasteboard>();
    if (!state || !pasteboard || !state->options.start_threads) return false;
    // The target is the change count read at this moment; later changes are not waited for.
    return state->progress.wait_until_handled(pasteboard->change_count(), timeout);
}

}  // namespace pastorium::capture
