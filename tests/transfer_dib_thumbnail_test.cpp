// The thumbnail a DIB copy drags with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "picture_bytes.h"
#include "transfer/dib_thumbnail.h"

namespace pastorium::transfer {
namespace {

using namespace test_support;

// Fields taken from the BMP file: width and height from the info header at offsets 18 and 22, and
// the whole file's size from offset 2.
struct ThumbInfo {
    std::int32_t width, height;
    std::uint32_t file_size;
};

ThumbInfo thumb_info(const Bytes& bmp) {
    return {static_cast<std::int32_t>(le32_at(bmp, 18)), static_cast<std::int32_t>(le32_at(bmp, 22)),
            le32_at(bmp, 2)};
}

// Each case gives the source width and height, then the expected thumbnail size. The longer side
// becomes 256 and the other scales in proportion, so 300 x 100 gives 256 x 85 (100 * 256 / 300 =
// 85.3, truncated), while 10 x 10 stays as it is. A negative (top-down) height still yields a
// positive one.
TEST(DibThumbnail, NeverEnlargesAndFitsTheLongerSideIn256) {
    struct Case {
        std::int32_t w, h, tw, th;
    };
    for (auto c : {Case{300, 100, 256, 85}, Case{100, 300, 85, 256}, Case{10, 10, 10, 10}, Case{1000, 1, 256, 1},
                   Case{300, -100, 256, 85}}) {
        auto bmp = dib_thumbnail_bmp(dib24(c.w, c.h));
        ASSERT_TRUE(bmp) << c.w << "x" << c.h;
        ThumbInfo info = thumb_info(*bmp);
        EXPECT_EQ(info.width, c.tw);
        EXPECT_EQ(info.height, c.th);
        // Rows are padded to a multiple of 4 bytes: for width 85, 3 * 85 = 255 rounds up to 256.
        std::uint32_t row = (3 * c.tw + 3) / 4 * 4;
        EXPECT_EQ(info.file_size, 54 + row * c.th);
        EXPECT_EQ(bmp->size(), info.file_size);
        // Pixel data starts at 54, right after the 14-byte file header and the 40-byte info
        // header; then one plane and 24 bits per pixel.
        EXPECT_EQ(le32_at(*bmp, 10), 54u);
        EXPECT_EQ(le32_at(*bmp, 14), 40u);
        EXPECT_EQ((*bmp)[26], 1);
        EXPECT_EQ((*bmp)[28], 24);
        // And it is a BMP that a decoder reads.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
        EXPECT_TRUE(gdk_pixbuf_loader_write(loader, bmp->data(), bmp->size(), nullptr));
        EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
        g_object_unref(loader);
    }
}

// The height's sign only says which row comes first, so both orders must give byte-identical
// files.
TEST(DibThumbnail, TopDownAndBottomUpGiveTheSamePicture) {
    auto bottom_up = dib_thumbnail_bmp(dib24(300, 100));
    auto top_down = dib_thumbnail_bmp(dib24(300, -100));
    ASSERT_TRUE(bottom_up && top_down);
    EXPECT_EQ(*bottom_up, *top_down);
}

TEST(DibThumbnail, CopiesSmallPicturesPixelForPixel) {
    // 3 x 2, no scaling: output row r from the top is stored at row (1 - r).
    auto bmp = dib_thumbnail_bmp(dib24(3, 2));
    ASSERT_TRUE(bmp);
    const std::uint8_t* bottom = bmp->data() + 54;      // picture row 1
    const std::uint8_t* top = bmp->data() + 54 + 12;    // picture row 0 (rows padded to 12)
    // Pixels are stored blue, green, red, with blue = x, green = y and red = x + y, so top row 0
    // reads 0,0,0 / 1,0,1 / 2,0,2.
    EXPECT_EQ(Bytes(top, top + 9), (Bytes{0, 0, 0, 1, 0, 1, 2, 0, 2}));
    EXPECT_EQ(Bytes(bottom, bottom + 9), (Bytes{0, 1, 1, 1, 1, 2, 2, 1, 3}));
}

TEST(DibThumbnail, AveragesBlocksWithIntegerDivision) {
    // 512 x 2 halves to 256 x 1: each output pixel averages 2 columns x 2 rows.
    auto bmp = dib_thumbnail_bmp(dib24(512, 2));
    ASSERT_TRUE(bmp);
    ThumbInfo info = thumb_info(*bmp);
    ASSERT_EQ(info.width, 256);
    ASSERT_EQ(info.height, 1);
    const std::uint8_t* row = bmp->data() + 54;
    for (int c : {0, 1, 100, 255}) {
        // columns 2c, 2c+1 (blue = x mod 256), rows 0, 1 (green = y; red = x + y)
        int x0 = 2 * c, x1 = 2 * c + 1;
        // For c = 100 the columns are 200 and 201, so blue is (400 + 402) / 4 = 200, the .5
        // truncated.
        EXPECT_EQ(row[3 * c], ((x0 & 255) * 2 + (x1 & 255) * 2) / 4) << c;
        // Green comes from rows 0 and 1 twice each: 2 / 4 truncates to 0.
        EXPECT_EQ(row[3 * c + 1], (0 + 0 + 1 + 1) / 4) << c;
        EXPECT_EQ(row[3 * c + 2], (((x0) & 255) + ((x1) & 255) + ((x0 + 1) & 255) + ((x1 + 1) & 255)) / 4) << c;
    }
}

// Compression 0 is plain 32-bit. Compression 3 is bitfields, whose three masks follow the 40-byte
// header and here select red, green and blue in the usual places. Both two-pixel inputs must come
// out as the same six bytes, whatever the fourth byte holds.
TEST(DibThumbnail, Reads32BitPixelsIgnoringTheFourthByte) {
    for (std::uint32_t compression : {0u, 3u}) {
        std::uint32_t extra = compression == 3 ? 12 : 0;
        Bytes dib = dib_header(40, 2, 1, 32, compression);
        dib.resize(40 + extra + 8, 0);
        if (compression == 3) {
            put32(dib, 40, 0x00FF0000);
            put32(dib, 44, 0x0000FF00);
            put32(dib, 48, 0x000000FF);
        }
        std::uint8_t pixels[8] = {10, 20, 30, 255, 40, 50, 60, 0};
        std::memcpy(dib.data() + 40 + extra, pixels, 8);
        auto bmp = dib_thumbnail_bmp(dib);
        ASSERT_TRUE(bmp) << compression;
        // The 2 x 1 output row is 6 bytes, padded to 8, so the two pixels sit right after the
        // 54-byte header.
        EXPECT_EQ(Bytes(bmp->begin() + 54, bmp->begin() + 60), (Bytes{10, 20, 30, 40, 50, 60}));
    }
}

// Each input must give no thumbnail: masks in the opposite order, data one byte short, a huge
// pixel count, a header size running past the end, zero or negative width, zero height, 16 or 8
// bits, compression 1, a 12-byte header, and 19 zero bytes.
TEST(DibThumbnail, RefusesWhatItCannotRead) {
    Bytes masks_swapped = dib_header(40, 2, 1, 32, 3);
    masks_swapped.resize(60, 0);
    put32(masks_swapped, 40, 0x000000FF);
    put32(masks_swapped, 44, 0x0000FF00);
    put32(masks_swapped, 48, 0x00FF0000);
    Bytes missing_last_byte = dib24(300, 100);
    missing_last_byte.pop_back();
    Bytes huge_claim = dib_header(40, 0x7FFFFFFF, INT32_MIN, 32, 0);
    Bytes header_past_end = dib_header(40, 1, 1, 24, 0);
    put32(header_past_end, 0, 0xFFFFFFF0u);
    for (const auto& bytes : {masks_swapped, missing_last_byte, huge_claim, header_past_end,
                              dib_header(40, 0, 1, 24, 0), dib_header(40, -1, 1, 24, 0), dib_header(40, 1, 0, 24, 0),
                              dib_header(40, 1, 1, 16, 0), dib_header(40, 1, 1, 24, 1), dib_header(40, 1, 1, 8, 0),
                              dib_header(12, 1, 1, 24, 0), Bytes(19, 0)})
        EXPECT_FALSE(dib_thumbnail_bmp(bytes));
}

}  // namespace
}  // namespace pastorium::transfer
