// The pictures built into the program from icons/*.png.
#include <gtest/gtest.h>

#include <utility>

#include "common/icons.h"
#include "content/picture_format.h"

namespace pastorium {
namespace {

TEST(Icons, TheGlyphAndTheTrayPictureAreBuiltIn) {
    for (auto [picture, side] : {std::pair{icons::icon_png(), 512}, std::pair{icons::tray_png(), 32}}) {
        ASSERT_EQ(content::sniff_image_kind(picture), content::ImageKind::Png);
        EXPECT_EQ(content::stated_pixel_size(picture), (content::PixelSize{side, side}));
    }
}

}  // namespace
}  // namespace pastorium
