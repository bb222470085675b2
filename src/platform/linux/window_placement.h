#pragma once
// Where the window goes when it is shown again: the place it was hidden from,
// unless that place is now off every monitor (one unplugged, a smaller screen).
#include <span>

namespace pastorium::platform::linux_shell {

// A rectangle of the root window, in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenRect&) const = default;
};

// The least of a window's width or height that must lie on one work area for
// the user to reach it; a window showing less counts as off the monitors. Small:
// window managers let a window be dragged until little more than this shows.
inline constexpr int kReachablePart = 16;

// `window` (its frame) unchanged while a reachable part of it lies on one of
// `work_areas`. Otherwise it is moved, at its size, onto the nearest work area,
// wholly inside it where it fits, else with its top-left corner at the area's.
// No work areas: unchanged.
ScreenRect place_on_a_monitor(ScreenRect window, std::span<const ScreenRect> work_areas);

}  // namespace pastorium::platform::linux_shell
