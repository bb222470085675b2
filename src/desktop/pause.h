#pragma once
// Pause: the deadline a count of minutes asks for, the one value in
// CaptureState that every reader compares with now, the announcement of each
// change (the page's event and the status bar) and the timer that announces
// the end of a timed pause.
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/app_handle.h"

namespace pastorium::capture {
struct CaptureState;
}

namespace pastorium::desktop {

inline constexpr std::int64_t kPausedUntilResumed = std::numeric_limits<std::int64_t>::max();

// The deadline that `minutes` asks for at `now`: 0 resumes, a negative count
// pauses until resumed; a timed end past the signed 64-bit range pauses until resumed.
std::int64_t pause_deadline_for(std::int64_t minutes, std::int64_t now);

// Whether the pause's end lies ahead of the clock.
bool is_paused(const capture::CaptureState& state);

// What get_pause answers: the deadline while it lies ahead, else 0.
std::int64_t current_pause(const capture::CaptureState& state);

// Sets the pause, tells the page and the status bar, starts the timer of a
// timed pause; answers the new deadline.
std::int64_t set_pause(const platform::AppHandlePtr& app, capture::CaptureState& state, std::int64_t minutes);

// The status-bar menu's pause item: pauses until resumed while capturing,
// resumes any pause.
void toggle_pause(const platform::AppHandlePtr& app, capture::CaptureState& state);

// Thread body: one second after the pause's end, announces the resume when
// that pause is still the current one.
void pause_expiry_timer(const std::weak_ptr<platform::AppHandle>& app, std::int64_t deadline);

}  // namespace pastorium::desktop
