#include "desktop/pause.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "capture/capture_state.h"
#include "common/clock.h"
#include "common/timings.h"
#include "desktop/status_bar.h"
#include "platform/page_events.h"

namespace pastorium::desktop {
namespace {

// The page's event and the status bar's item and picture follow every change.
void announce_pause(platform::AppHandle& app, std::int64_t deadline) {
    (void)app.emit(platform::kPauseEvent, deadline);
    refresh_tray(app);
}

void start_expiry_timer(const platform::AppHandlePtr& app, std::int64_t deadline) {
    try {
        std::thread([weak = std::weak_ptr<platform::AppHandle>(app), deadline] { pause_expiry_timer(weak, deadline); })
            .detach();
    } catch (const std::system_error&) {
        // Without its timer the pause still ends for every reader at its deadline;
        // only the page's and the menu's notice of it is lost.
    }
}

}  // namespace

std::int64_t pause_deadline_for(std::int64_t minutes, std::int64_t now) {
    if (minutes == 0) return 0;
    if (minutes < 0) return kPausedUntilResumed;
    std::int64_t deadline = 0;
    if (__builtin_mul_overflow(minutes, std::int64_t{60}, &deadline) ||
        __builtin_add_overflow(deadline, now, &deadline))
        return kPausedUntilResumed;
    return deadline;
}

bool is_paused(const capture::CaptureState& state) { return state.pause_deadline.load() > clock::now(); }

std::int64_t current_pause(const capture::CaptureState& state) {
    std::int64_t deadline = state.pause_deadline.load();
    return deadline > clock::now() ? deadline : 0;
}

std::int64_t set_pause(const platform::AppHandlePtr& app, capture::CaptureState& state, std::int64_t minutes) {
    std::int64_t deadline = pause_deadline_for(minutes, clock::now());
    state.pause_deadline.exchange(deadline);
    announce_pause(*app, deadline);
    if (deadline != 0 && deadline != kPausedUntilResumed) start_expiry_timer(app, deadline);
    return deadline;
}

void toggle_pause(const platform::AppHandlePtr& app, capture::CaptureState& state) {
    set_pause(app, state, is_paused(state) ? 0 : -1);
}

void pause_expiry_timer(const std::weak_ptr<platform::AppHandle>& weak_app, std::int64_t deadline) {
    std::chrono::milliseconds second = Timings{}.pause_timer_second;
    if (auto app = weak_app.lock()) second = timings_of(*app).pause_timer_second;
    std::int64_t now = clock::now();
    // One second past the deadline, however far ahead it lies: now is never
    // negative, so the difference fits, and each slice's length fits too.
    std::int64_t seconds_ahead = deadline > now ? deadline - now : 0;
    constexpr std::int64_t kSecondsPerSlice = 1 << 20;
    // sleep_for goes on for the time left when a signal interrupts it.
    std::this_thread::sleep_for(second);
    while (seconds_ahead > 0) {
        std::int64_t slice = std::min(seconds_ahead, kSecondsPerSlice);
        std::this_thread::sleep_for(second * slice);
        seconds_ahead -= slice;
    }
    auto app = weak_app.lock();
    if (!app) return;
    auto state = app->state<capture::CaptureState>();
    if (!state || state->pause_deadline.load() != deadline) return;
    announce_pause(*app, 0);
}

}  // namespace pastorium::desktop
