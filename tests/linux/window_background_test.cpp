// The window's background pixel in the X visuals a server may give it.
#include <gtest/gtest.h>

#include "platform/linux/window_background.h"

namespace pastorium::platform::linux_shell {
namespace {

// PixelLayout gives the red, green and blue masks and the depth. Each channel is clamped to 0..1,
// scaled to its mask's width, rounded and shifted into place. In 5-6-5, red 1.0 is 31 << 11 =
// 0xF800, and green 0.5 * 63 = 31.5 rounds to 32, which is 32 << 5 = 0x400, together 0xFC00. At
// depth 32 the byte above the masks is set to 0xFF.
TEST(WindowBackgroundPixel, PutsEachChannelWhereTheVisualKeepsIt) {
    const PixelLayout rgb24{0xFF0000, 0x00FF00, 0x0000FF, 24};
    const PixelLayout bgr24{0x0000FF, 0x00FF00, 0xFF0000, 24};
    const PixelLayout rgb565{0xF800, 0x07E0, 0x001F, 16};
    const PixelLayout argb32{0xFF0000, 0x00FF00, 0x0000FF, 32};
    struct Case {
        const char* name;
        GdkRGBA colour;
        PixelLayout layout;
        std::uint32_t pixel;
    };
    const Case cases[] = {
        {"the dark theme's grey", {0x35 / 255.0, 0x35 / 255.0, 0x35 / 255.0, 1}, rgb24, 0x353535},
        {"the light theme's", {0xF6 / 255.0, 0xF5 / 255.0, 0xF4 / 255.0, 1}, rgb24, 0xF6F5F4},
        {"blue-first order", {0xF6 / 255.0, 0xF5 / 255.0, 0xF4 / 255.0, 1}, bgr24, 0xF4F5F6},
        {"16 bits, rounded to the nearest level", {1.0, 0.5, 0.0, 1}, rgb565, 0xFC00},
        {"32 bits: opaque", {0x35 / 255.0, 0x35 / 255.0, 0x35 / 255.0, 1}, argb32, 0xFF353535},
        {"out of range is clamped", {1.5, -0.5, 1.0, 1}, rgb24, 0xFF00FF},
    };
    for (const auto& c : cases) EXPECT_EQ(pixel_in_layout(c.colour, c.layout), c.pixel) << c.name;
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
