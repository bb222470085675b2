/*
 * Keeps a window's frame where it is while enough of it overlaps some work area, and otherwise
 * slides it, at its size, onto the closest non-empty work area. Reachability is judged one axis at
 * a time on a single area; closeness is the squared gap between the rectangles; the move clamps
 * each axis on its own.
 */
#include "platform/linux/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pastorium::platform::linux_shell {
namespace {

// The length two spans [start, start + length) share.
std::int64_t shared_length(std::int64_t a, std::int64_t a_length, std::int64_t b, std::int64_t b_length) {
    // Example: [0, 10) and [5, 20) share min(10, 25) - max(0, 5) = 5; disjoint spans give a
    // negative difference, raised to 0.
    return std::max<std::int64_t>(0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

// The gap between two spans, 0 when they touch or overlap.
std::int64_t gap(std::int64_t a, std::int64_t a_length, std::int64_t b, std::int64_t b_length) {
    // At most one difference is positive: [0, 10) and a span at 15 give 15 - 10 = 5.
    return std::max<std::int64_t>({0, b - (a + a_length), a - (b + b_length)});
}

bool reachable_on(const ScreenRect& window, const ScreenRect& area) {
    std::int64_t wide = shared_length(window.x, window.width, area.x, area.width);
    std::int64_t high = shared_length(window.y, window.height, area.y, area.height);
    // The wide > 0 and high > 0 tests reject a zero-size window, for which min(kReachablePart, 0)
    // = 0 would pass trivially.
    return wide > 0 && high > 0 && wide >= std::min(kReachablePart, window.width) &&
           high >= std::min(kReachablePart, window.height);
}

// Inside [start, start + room) where `length` fits, else at its start.
int clamp_into(int position, int length, int start, int room) {
    // Too big for the area: pinned to its start, so the top-left corner shows.
    if (length >= room) return start;
    return std::clamp(position, start, start + room - length);
}

}  // namespace

ScreenRect place_on_a_monitor(ScreenRect window, std::span<const ScreenRect> work_areas) {
    if (std::ranges::any_of(work_areas, [&](const ScreenRect& area) { return reachable_on(window, area); }))
        return window;
    const ScreenRect* nearest = nullptr;
    std::int64_t nearest_distance = std::numeric_limits<std::int64_t>::max();
    for (const ScreenRect& area : work_areas) {
        // Empty areas are skipped so they never become the nearest.
        if (area.width <= 0 || area.height <= 0) continue;
        std::int64_t dx = gap(window.x, window.width, area.x, area.width);
        std::int64_t dy = gap(window.y, window.height, area.y, area.height);
        std::int64_t distance = dx * dx + dy * dy;
        // Strict comparison: on a tie the earlier area in the span wins.
        if (distance < nearest_distance) {
            nearest = &area;
            nearest_distance = distance;
        }
    }
    // No usable area at all: the window stays put.
    if (!nearest) return window;
    window.x = clamp_into(window.x, window.width, nearest->x, nearest->width);
    window.y = clamp_into(window.y, window.height, nearest->y, nearest->height);
    return window;
}

}  // namespace pastorium::platform::linux_shell
