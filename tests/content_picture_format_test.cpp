// Picture kinds by their signatures, and a DIB wrapped as a BMP file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "content/picture_format.h"
#include "picture_bytes.h"

namespace pastorium::content {
namespace {

using namespace test_support;

// PNG needs all eight signature bytes, so seven bytes or a wrong last byte give None. A DIB is
// recognised when its first four bytes, read little-endian, equal 40, 52, 56, 108 or 124; a 1 in
// the top byte of 40 makes a size outside that set.
TEST(SniffImageKind, FollowsTheSignatureTable) {
    struct Case {
        Bytes bytes;
        ImageKind kind;
    };
    std::vector<Case> cases = {
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, ImageKind::Png},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, ImageKind::None},  // 7 bytes
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0B}, ImageKind::None},
        {{0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0}, ImageKind::Tiff},
        {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 0}, ImageKind::Tiff},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, ImageKind::Jpeg},
        {{40, 0, 0, 0, 0, 0, 0, 0}, ImageKind::Dib},
        {{52, 0, 0, 0, 1, 0, 0, 0}, ImageKind::Dib},
        {{56, 0, 0, 0, 1, 0, 0, 0}, ImageKind::Dib},
        {{108, 0, 0, 0, 1, 0, 0, 0}, ImageKind::Dib},
        {{124, 0, 0, 0, 1, 0, 0, 0}, ImageKind::Dib},
        {{12, 0, 0, 0, 1, 0, 0, 0}, ImageKind::None},  // an OS/2 core header is not accepted
        {{40, 0, 0, 1, 0, 0, 0, 0}, ImageKind::None},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, ImageKind::None},
        {{}, ImageKind::None},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_image_kind(c.bytes), c.kind);
}

TEST(DibToBmp, WritesTheFileHeader) {
    struct Case {
        Bytes dib;
        std::uint32_t offset;
    };
    // Each offset is 14 for the file header, plus the DIB header size, plus the colour table. The
    // table holds four bytes per colour: 2^bits colours with five arguments (256 for 8 bits, 2 for
    // 1, 1 for 0), or the sixth argument's count. 16 and 24 bits have none, and compression 3
    // after a 40-byte header adds three 4-byte masks.
    std::vector<Case> cases = {
        {dib_header(40, 1, 1, 24, 0), 54},
        {dib_header(40, 1, 1, 8, 0), 14 + 40 + 1024},
        {dib_header(40, 1, 1, 8, 0, 16), 14 + 40 + 64},
        {dib_header(40, 1, 1, 32, 3), 66},
        {dib_header(124, 1, 1, 32, 3), 14 + 124},  // masks live inside a larger header
        {dib_header(40, 1, 1, 16, 0), 54},
        {dib_header(40, 1, 1, 0, 0), 58},           // 2^0 colours
        {dib_header(40, 1, 1, 1, 0), 14 + 40 + 8},
    };
    // The BMP is a 14-byte header followed by the unchanged DIB: 'BM', the total size at byte 2,
    // zero at byte 6 and the pixel offset at byte 10.
    for (const auto& c : cases) {
        auto bmp = dib_to_bmp(c.dib);
        ASSERT_TRUE(bmp);
        ASSERT_EQ(bmp->size(), c.dib.size() + 14);
        EXPECT_EQ((*bmp)[0], 'B');
        EXPECT_EQ((*bmp)[1], 'M');
        EXPECT_EQ(le32_at(*bmp, 2), c.dib.size() + 14);
        EXPECT_EQ(le32_at(*bmp, 6), 0u);
        EXPECT_EQ(le32_at(*bmp, 10), c.offset);
        EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), bmp->begin() + 14));
    }
    // 39 bytes is one short of the smallest accepted header, so it is refused.
    EXPECT_FALSE(dib_to_bmp(Bytes(39, 0)));
    EXPECT_TRUE(dib_to_bmp(Bytes(40, 0)));  // no other check is made
}

TEST(DibToBmp, HugeColourCountsWrapInsteadOfOverflowing) {
    auto bmp = dib_to_bmp(dib_header(40, 1, 1, 8, 0, 0xFFFFFFFFu));
    ASSERT_TRUE(bmp);
    // 4 × 0xFFFFFFFF is 0x3FFFFFFFC; adding 54 and keeping the low 32 bits leaves 50, the offset
    // the header must hold.
    EXPECT_EQ(le32_at(*bmp, 10), static_cast<std::uint32_t>(14 + 40 + 4ull * 0xFFFFFFFFull));
}

}  // namespace
}  // namespace pastorium::content
