#pragma once
// The events the native side sends the page (`AppHandle::emit`), by the names
// the page listens for, each with what its payload holds.
#include <array>
#include <string_view>

namespace pastorium::platform {

// A copy was stored: its category.
inline constexpr const char* kNewItemEvent = "new-item";
// Copies past their keep-for time were removed: how many.
inline constexpr const char* kExpiredEvent = "expired";
// A copy with a secret was refused: the run's total of refusals.
inline constexpr const char* kGuardRefusedEvent = "guard-refused";
// A copy marked private was skipped: the run's total of skips.
inline constexpr const char* kPrivacySkipEvent = "privacy-skip";
// The pause changed or a timed one ran out: the deadline (0 capturing).
inline constexpr const char* kPauseEvent = "pause";
// The saved summon shortcut could not be registered at start: why.
inline constexpr const char* kSummonFailedEvent = "summon-failed";
// The desktop's own words for the keys that summon the window changed: the
// words, or null when they name the saved shortcut's keys.
inline constexpr const char* kSummonTriggerEvent = "summon-trigger";

inline constexpr std::array<std::string_view, 7> kPageEvents = {
    kNewItemEvent,     kExpiredEvent,      kGuardRefusedEvent,  kPrivacySkipEvent,
    kPauseEvent,       kSummonFailedEvent, kSummonTriggerEvent,
};

}  // namespace pastorium::platform
