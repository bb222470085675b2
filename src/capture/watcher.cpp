#include "capture/watcher.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "content/clip_content.h"
#include "capture/pasteboard_read.h"
#include "common/clock.h"
#include "guard/detectors.h"
#include "guard/guard_state.h"
#include "store/database.h"
#include "store/rules.h"

namespace pastorium::capture {
namespace {

using std::chrono::milliseconds;

void pasteboard_watch_loop(std::weak_ptr<CaptureState> weak_state, std::shared_ptr<NoticeChannel> notices,
                           std::shared_ptr<platform::Pasteboard> pasteboard,
                           std::shared_ptr<platform::Workspace> workspace, milliseconds poll_interval) {
    std::int64_t last_count = pasteboard->change_count();
    std::optional<std::string> previous_sample = workspace->frontmost_app_name();
    if (auto state = weak_state.lock()) state->progress.record_tick(last_count, false);
    for (;;) {
        if (!notices->sleep_for(poll_interval)) return;
        std::int64_t count = pasteboard->change_count();
        std::optional<std::string> sample = workspace->frontmost_app_name();
        auto state = weak_state.lock();
        if (!state) return;
        bool sent = false;
        if (count != last_count) {
            {
                auto slot = state->source_app_slot.lock();
                // The slot is written before the notice, so the worker finds this change's application.
                if (!slot.poisoned()) *slot = SourceSlot(std::in_place, previous_sample);
            }
            if (!notices->send()) return;
            sent = true;
        }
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
        std::uint64_t taken = 1 + notices->drain();
        auto app = weak_app.lock();
        auto state = weak_state.lock();
        if (!app || !state) return;
        try {
            capture_pass(*app, *state, *pasteboard, *workspace);
        } catch (const std::exception&) {
            // Failures on the capture road are dropped; the next change gets a fresh pass.
        }
        state->progress.record_pass(taken);
    }
}

// The repeat test, the insert, the category's limits and the keep-for rule,
// under one hold of the lock. True when all of them succeeded.
bool store_captured_item(store::Connection& connection, const content::CapturedItem& item, std::int64_t created) {
    {
        auto newest = store::Statement::prepare(connection,
                                                "SELECT hash FROM items WHERE category = ?1 ORDER BY id DESC LIMIT 1");
        if (!newest || !newest->bind_text(1, item.category)) return false;
        auto row = newest->step();
        if (!row) return false;
        if (*row) {
            auto hash = newest->column_int(0);
            if (!hash || *hash == item.hash) return false;
        }
    }
    {
        auto insert = store::Statement::prepare(
            connection,
            "INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)");
        if (!insert) return false;
        std::string_view data(reinterpret_cast<const char*>(item.data.data()), item.data.size());
        if (!insert->bind_text(1, item.category) || !insert->bind_blob(2, data) || !insert->bind_text(3, item.preview) ||
            !insert->bind(4, item.bytes) || !insert->bind(5, item.hash) || !insert->bind(6, created))
            return false;
        if (!insert->execute()) return false;
    }
    if (!store::enforce_limits(connection, item.category)) return false;
    return store::prune_expired(connection, created).ok();
}


template <class Body, class... Arguments>
void spawn_or_stop(Body body, Arguments... arguments) {
    try {
        std::thread(std::move(body), std::move(arguments)...).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace

void capture_pass(platform::AppHandle& app, CaptureState& state, platform::Pasteboard& pasteboard,
                  platform::Workspace& workspace) {
    if (state.pause_deadline.load() > clock::now()) return;
    std::uint32_t skips_before = state.privacy_skip_count.load();

    std::vector<std::string> types = pasteboard.types();
    SourceSlot recorded;
    {
        auto slot = state.source_app_slot.lock();
        if (!slot.poisoned()) recorded = std::exchange(*slot, std::nullopt);
    }

    std::optional<content::ClipContent> clip;
    if (has_privacy_marker(types)) {
        std::optional<std::string> source = recorded ? *recorded : workspace.frontmost_app_name();
        state.privacy_skip_count.fetch_add(1);
        guard::count_privacy_skip(state.privacy_skip_tally, guard::source_name(source));
    } else {
        clip = read_clip_content(types, pasteboard);
    }
    if (!clip) {
        std::uint32_t skips = state.privacy_skip_count.load();
        if (skips != skips_before) (void)app.emit("privacy-skip", skips);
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
        auto db = app_state->db.lock();
        if (!db.poisoned()) {
            never_capture = guard::load_never_capture(*db);
            iban_detection = guard::load_guard_iban(*db);
        }
    }
    if (guard::is_never_capture(never_capture, front_app)) return;

    if (const auto* text = std::get_if<content::Text>(&*clip)) {
        if (auto kind = guard::sensitive_kind(text->text, iban_detection);
            kind && !guard::is_kept(state.kept_guard_kinds, *kind)) {
            guard::count_guard_refusal(state.guard_refusal_tally, guard::source_name(front_app), *kind);
            (void)app.emit("guard-refused", guard::guard_refusal_total(state.guard_refusal_tally));
            return;
        }
    }

    content::CapturedItem item = content::make_captured_item(*clip);
    bool stored = false;
    {
        auto db = app_state->db.lock();
        if (db.poisoned()) return;
        stored = store_captured_item(*db, item, clock::now());
    }
    if (stored) (void)app.emit("new-item", item.category);
}

void start_watcher(const platform::AppHandlePtr& app, CaptureOptions options) {
    auto pasteboard = app->state<platform::Pasteboard>();
    auto workspace = app->state<platform::Workspace>();
    if (!pasteboard || !workspace) {
        std::fputs("capture: the shell registered no pasteboard or workspace\n", stderr);
        std::abort();
    }
    auto state = std::make_shared<CaptureState>(options);
    app->states().manage(state);
    if (!options.start_threads) return;
    spawn_or_stop(pasteboard_watch_loop, std::weak_ptr<CaptureState>(state), state->notices, pasteboard, workspace,
                  options.poll_interval);
    spawn_or_stop(capture_worker, std::weak_ptr<platform::AppHandle>(app), std::weak_ptr<CaptureState>(state),
                  state->notices, pasteboard, workspace, options.settle);
}

void track_frontmost_app(const platform::AppHandlePtr& app) {
    auto workspace = app->state<platform::Workspace>();
    auto state = app->state<CaptureState>();
    if (!workspace || !state) return;
    auto record = [weak_workspace = std::weak_ptr<platform::Workspace>(workspace),
                   weak_state = std::weak_ptr<CaptureState>(state)] {
        auto workspace = weak_workspace.lock();
        auto state = weak_state.lock();
        if (!workspace || !state) return;
        // Our own activations leave the last other application recorded.
        auto pid = workspace->frontmost_pid();
        if (pid && *pid > 0 && *pid != static_cast<std::int32_t>(getpid())) state->previous_app_pid.store(*pid);
    };
    record();
    workspace->add_activation_observer(record);
}

bool wait_until_settled(platform::AppHandle& app, std::chrono::milliseconds timeout) {
    auto state = app.state<CaptureState>();
    auto pasteboard = app.state<platform::Pasteboard>();
    if (!state || !pasteboard || !state->options.start_threads) return false;
    return state->progress.wait_until_handled(pasteboard->change_count(), timeout);
}

}  // namespace pastorium::capture
