// Where a window hidden from a place comes back: there while the user can reach
// it, else wholly onto the nearest monitor's work area.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/window_placement.h"

namespace pastorium::platform::linux_shell {
namespace {

// A 1280 x 1024 monitor with a 30-pixel panel at the top, and a 1920 x 1080
// one to its right with a panel at the bottom.
constexpr ScreenRect kLeft{0, 30, 1280, 994};
// Rects are the x, y, width and height of a work area. kLeft is 1024 - 30 = 994 high below its
// panel, and kRight is 1040 high, leaving 40 pixels for its panel.
constexpr ScreenRect kRight{1280, 0, 1920, 1040};

// A window with enough of itself in sight stays put; 44 pixels at the edge are enough and 10 are
// not. Otherwise it moves just far enough to lie wholly on the nearest area. At x 1270 it goes to
// 1280 - 442 = 838, and at y 1010 to 1024 - 708 = 316. From (5000, 1500) it goes onto kRight at
// 3200 - 442 = 2758 and 1040 - 708 = 332.
TEST(PlaceOnAMonitor, KeepsAReachablePlaceAndBringsBackALostOne) {
    struct Case {
        const char* name;
        ScreenRect window;
        std::vector<ScreenRect> areas;
        ScreenRect placed;
    };
    const Case cases[] = {
        {"wholly on one monitor", {543, 195, 442, 708}, {kLeft}, {543, 195, 442, 708}},
        {"across two monitors", {1000, 100, 442, 708}, {kLeft, kRight}, {1000, 100, 442, 708}},
        {"on the second monitor", {2500, 300, 442, 708}, {kLeft, kRight}, {2500, 300, 442, 708}},
        {"partly off the right edge, most of it in sight", {1000, 200, 442, 708}, {kLeft}, {1000, 200, 442, 708}},
        {"partly off the bottom, its title bar in sight", {100, 900, 442, 708}, {kLeft}, {100, 900, 442, 708}},
        {"a sliver left at the right edge", {1270, 200, 442, 708}, {kLeft}, {838, 200, 442, 708}},
        {"a sliver left under the panel", {100, 0, 442, 40}, {kLeft}, {100, 30, 442, 40}},
        {"dragged to the edge: 44 pixels in sight", {1236, 200, 442, 708}, {kLeft}, {1236, 200, 442, 708}},
        {"a sliver left at the bottom", {100, 1010, 442, 708}, {kLeft}, {100, 316, 442, 708}},
        {"fully off to the right", {3000, 200, 442, 708}, {kLeft}, {838, 200, 442, 708}},
        {"fully off below", {400, 2000, 442, 708}, {kLeft}, {400, 316, 442, 708}},
        {"fully off above and to the left", {-900, -800, 442, 708}, {kLeft}, {0, 30, 442, 708}},
        {"its monitor gone: onto the one left", {2500, 300, 442, 708}, {kLeft}, {838, 300, 442, 708}},
        {"its monitor gone: onto the nearer of two", {5000, 1500, 442, 708}, {kLeft, kRight}, {2758, 332, 442, 708}},
        {"the nearer one listed second", {-600, 100, 442, 708}, {kRight, kLeft}, {0, 100, 442, 708}},
        {"larger than the monitor: its top-left at the area's", {2000, 2000, 1500, 1200}, {kLeft}, {0, 30, 1500, 1200}},
        {"wider only: kept as low as it was", {-2000, 500, 1500, 300}, {kLeft}, {0, 500, 1500, 300}},
        {"a small window reachable whole", {1275, 500, 4, 4}, {kLeft}, {1275, 500, 4, 4}},
        {"no monitors known: unchanged", {3000, 200, 442, 708}, {}, {3000, 200, 442, 708}},
        {"an empty work area is passed over", {3000, 200, 442, 708}, {{4000, 0, 0, 0}, kLeft}, {838, 200, 442, 708}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_on_a_monitor(c.window, c.areas), c.placed) << c.name;
    }
}

// Coordinates near the int limit give the same answers as ordinary far-off ones: kLeft's
// bottom-right fit for a far positive place, and its top-left for a far negative one.
TEST(PlaceOnAMonitor, APlaceFarOffTheScreenDoesNotOverflow) {
    constexpr int kFar = 2'000'000'000;
    EXPECT_EQ(place_on_a_monitor({kFar, kFar, 442, 708}, std::vector{kLeft}), (ScreenRect{838, 316, 442, 708}));
    EXPECT_EQ(place_on_a_monitor({-kFar, -kFar, 442, 708}, std::vector{kLeft}), (ScreenRect{0, 30, 442, 708}));
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
