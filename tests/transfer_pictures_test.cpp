#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "content/file_list.h"
#include "content/picture_format.h"
#include "pixbuf_bytes.h"
#include "transfer/data_files.h"
#include "transfer/dib_thumbnail.h"
#include "transfer/drag_files.h"
#include "transfer/pictures.h"

namespace pastorium::transfer {
namespace {

using namespace content;

using Bytes = std::vector<std::uint8_t>;

// --- fixtures -------------------------------------------------------------

GdkPixbuf* gradient_pixbuf(int width, int height, bool alpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * channels;
            p[0] = static_cast<guchar>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<guchar>(y * 255 / std::max(1, height - 1));
            p[2] = 128;
            if (alpha) p[3] = 200;
        }
    return pixbuf;
}

Bytes encode(int width, int height, const char* format, bool alpha = false) {
    return test_support::save_and_release(gradient_pixbuf(width, height, alpha), format);
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG whose header then claims another size, with a valid header checksum.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = encode(4, 4, "png");
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    std::uint32_t crc = crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes dib_header(std::uint32_t header_size, std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                 std::uint32_t compression, std::uint32_t colours_used = 0) {
    Bytes b(std::max<std::uint32_t>(header_size, 40), 0);
    put32(b, 0, header_size);
    put32(b, 4, static_cast<std::uint32_t>(width));
    put32(b, 8, static_cast<std::uint32_t>(height));
    b[12] = 1;
    b[14] = static_cast<std::uint8_t>(bit_count);
    b[15] = static_cast<std::uint8_t>(bit_count >> 8);
    put32(b, 16, compression);
    put32(b, 32, colours_used);
    return b;
}

// A 24-bit DIB; pixel (x, y from the top) is (blue x, green y, red x + y).
Bytes dib24(std::int32_t width, std::int32_t height) {
    Bytes dib = dib_header(40, width, height, 24, 0);
    std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::size_t rows = static_cast<std::size_t>(std::abs(height));
    dib.resize(40 + row * rows, 0);
    for (std::size_t y = 0; y < rows; ++y) {
        std::size_t stored = height < 0 ? y : rows - 1 - y;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            std::uint8_t* p = dib.data() + 40 + stored * row + 3 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
        }
    }
    return dib;
}

struct Decoded {
    std::string mime;
    Bytes bytes;
    int width = 0, height = 0, channels = 0;
};

Decoded decode_data_url(const std::string& url) {
    Decoded out;
    auto comma = url.find(";base64,");
    EXPECT_EQ(url.rfind("data:", 0), 0u);
    if (comma == std::string::npos) return out;
    out.mime = url.substr(5, comma - 5);
    gsize size = 0;
    guchar* raw = g_base64_decode(url.c_str() + comma + 8, &size);
    out.bytes.assign(raw, raw + size);
    g_free(raw);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, out.bytes.data(), out.bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
        out.width = gdk_pixbuf_get_width(p);
        out.height = gdk_pixbuf_get_height(p);
        out.channels = gdk_pixbuf_get_n_channels(p);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return out;
}

std::string url_of(std::string_view mime, const Bytes& bytes) {
    gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
    std::string url = "data:" + std::string(mime) + ";base64," + b64;
    g_free(b64);
    return url;
}

// --- sniffing, BMP wrapping, data URLs ------------------------------------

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

std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(DibToBmp, WritesTheFileHeader) {
    struct Case {
        Bytes dib;
        std::uint32_t offset;
    };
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
    EXPECT_FALSE(dib_to_bmp(Bytes(39, 0)));
    EXPECT_TRUE(dib_to_bmp(Bytes(40, 0)));  // no other check is made
}

TEST(DibToBmp, HugeColourCountsWrapInsteadOfOverflowing) {
    auto bmp = dib_to_bmp(dib_header(40, 1, 1, 8, 0, 0xFFFFFFFFu));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(le32_at(*bmp, 10), static_cast<std::uint32_t>(14 + 40 + 4ull * 0xFFFFFFFFull));
}

TEST(ImageDataUrl, UsesTheKindsMimeType) {
    Bytes png = encode(2, 2, "png");
    EXPECT_EQ(image_data_url(png), url_of("image/png", png));
    Bytes tiff = {0x4D, 0x4D, 0x00, 0x2A, 1, 2, 3, 4, 5};
    EXPECT_EQ(image_data_url(tiff), url_of("image/tiff", tiff));
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 0, 0, 0};
    EXPECT_EQ(image_data_url(jpeg), url_of("image/jpeg", jpeg));
    Bytes dib = dib24(3, 2);
    EXPECT_EQ(image_data_url(dib), url_of("image/bmp", *dib_to_bmp(dib)));
    EXPECT_FALSE(image_data_url(Bytes{40, 0, 0, 0, 0, 0, 0, 0, 0}));  // a DIB under 40 bytes
    EXPECT_FALSE(image_data_url(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}));
    EXPECT_EQ(base64_encode(Bytes{'a', 'b', 'c', 'd'}), "YWJjZA==");
}

TEST(FitIntoBox, ScalesUpOrDownUntilOneSideMeetsTheBox) {
    struct Case {
        int w, h;
        PixelSize expected;
    };
    for (auto c : {Case{1000, 500, {336, 168}}, Case{481, 10, {480, 10}}, Case{100, 50, {336, 168}},
                   Case{1000, 1, {480, 1}}, Case{1, 100000, {1, 168}}, Case{480, 168, {480, 168}},
                   Case{3, 2, {252, 168}}})
        EXPECT_EQ(fit_into_box(c.w, c.h, 480, 168), c.expected) << c.w << "x" << c.h;
}

// --- previews -------------------------------------------------------------

TEST(MakeImagePreview, AnswersAFittingPngAsStored) {
    Bytes png = encode(480, 168, "png");
    EXPECT_EQ(make_image_preview(png), url_of("image/png", png));
}

TEST(MakeImagePreview, ScalesAnythingElseIntoTheBox) {
    struct Case {
        Bytes bytes;
        int width, height;
    };
    std::vector<Case> cases = {
        {encode(481, 168, "png"), 480, 168}, {encode(100, 50, "tiff"), 336, 168},
        {encode(1000, 500, "jpeg"), 336, 168}, {encode(4000, 3000, "jpeg"), 224, 168},
        {encode(10, 10, "jpeg"), 168, 168},  // small JPEGs are re-encoded too, and enlarged
        {dib24(300, 100), 480, 160},         {dib24(300, -100), 480, 160},
        {encode(1000, 1, "png"), 480, 1},
    };
    for (const auto& c : cases) {
        auto url = make_image_preview(c.bytes);
        ASSERT_TRUE(url);
        Decoded d = decode_data_url(*url);
        EXPECT_EQ(d.mime, "image/png");
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
    }
}

TEST(MakeImagePreview, KeepsTransparency) {
    Decoded with_alpha = decode_data_url(*make_image_preview(encode(960, 336, "png", true)));
    EXPECT_EQ(with_alpha.channels, 4);
    Decoded opaque = decode_data_url(*make_image_preview(encode(960, 336, "png", false)));
    EXPECT_EQ(opaque.channels, 3);
}

TEST(MakeImagePreview, DibPixelsArriveTheRightWayUp) {
    // Top row of the DIB fixture: green 0; bottom row: green 99.
    for (std::int32_t height : {100, -100}) {
        Decoded d = decode_data_url(*make_image_preview(dib24(168, height)));
        ASSERT_EQ(d.height, 168);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, d.bytes.data(), d.bytes.size(), nullptr));
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
        GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
        const guchar* pixels = gdk_pixbuf_get_pixels(p);
        int stride = gdk_pixbuf_get_rowstride(p);
        EXPECT_LT(pixels[1], 10) << height;
        EXPECT_GT(pixels[(d.height - 1) * stride + 1], 90) << height;
        g_object_unref(loader);
    }
}

TEST(MakeImagePreview, UnknownKindsHaveNoPreview) {
    EXPECT_FALSE(make_image_preview({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(make_image_preview({1, 2, 3}));
    EXPECT_FALSE(make_image_preview({}));
    EXPECT_FALSE(make_image_preview({40, 0, 0, 0, 1, 0, 0, 0, 1, 0}));  // DIB under 40 bytes
}

TEST(MakeImagePreview, BrokenPicturesFallBackToTheirStoredBytes) {
    Bytes jpeg = encode(600, 400, "jpeg");
    jpeg.resize(200);
    Bytes broken_jpeg = {0xFF, 0xD8, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    Bytes png = encode(600, 400, "png");
    Bytes truncated_png(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    Bytes header_only_png(png.begin(), png.begin() + 33);
    Bytes tiff = encode(600, 400, "tiff");
    Bytes truncated_tiff(tiff.begin(), tiff.begin() + 64);
    Bytes dib_short_of_pixels = dib24(300, 100);
    dib_short_of_pixels.resize(dib_short_of_pixels.size() / 3);
    struct Case {
        Bytes bytes;
        const char* mime;
    };
    for (const auto& c : {Case{broken_jpeg, "image/jpeg"}, Case{truncated_png, "image/png"},
                          Case{header_only_png, "image/png"}, Case{truncated_tiff, "image/tiff"},
                          Case{dib_header(40, 0, 5, 24, 0), "image/bmp"},
                          Case{dib_header(40, -7, 5, 24, 0), "image/bmp"},
                          Case{dib_header(40, 5, 0, 24, 0), "image/bmp"},
                          Case{dib_header(40, 100000, 100000, 24, 0), "image/bmp"},
                          // A colour table "larger" than memory: the pixel offset points far past the end.
                          Case{dib_header(40, 9, 5, 4, 0, 0xFFFFFFE0u), "image/bmp"},
                          // ... and one whose offset wraps round to a small number.
                          Case{dib_header(40, 9, 5, 4, 0, 0xFFFFFFFFu), "image/bmp"}}) {
        auto url = make_image_preview(c.bytes);
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, *image_data_url(c.bytes)) << c.mime;
        EXPECT_EQ(url->rfind(std::string("data:") + c.mime + ";base64,", 0), 0u);
    }
    // A cut JPEG may still decode in part; either way the answer is a PNG or its own bytes.
    auto partial = make_image_preview(jpeg);
    ASSERT_TRUE(partial);
    EXPECT_TRUE(*partial == *image_data_url(jpeg) || partial->rfind("data:image/png;base64,", 0) == 0);
    EXPECT_EQ(make_image_preview(dib_short_of_pixels), image_data_url(dib_short_of_pixels));
}

TEST(MakeImagePreview, PicturesOverTheMemoryLimitAreNotDecoded) {
    // 16384 x 8193 x 4 bytes is just over 512 MiB; the header is all there is.
    for (auto [w, h] : {std::pair{16384u, 8193u}, {100000u, 100000u}, {0x7FFFFFFFu, 0x7FFFFFFFu}}) {
        Bytes png = png_claiming(w, h);
        EXPECT_EQ(make_image_preview(png), image_data_url(png)) << w << "x" << h;
    }
}

TEST(MakeImagePreview, PngsInsideTheBoxAreAnsweredEvenWhenTheirPixelsAreDamaged) {
    Bytes png = encode(200, 100, "png");
    png.resize(png.size() - 20);
    EXPECT_EQ(make_image_preview(png), url_of("image/png", png));
}

TEST(MakeImagePreview, SeveralAtOnceGiveTheSameAnswersAsOneByOne) {
    // The page asks for every picture in view at once.
    std::vector<Bytes> pictures = {encode(900, 300, "png", true), encode(640, 480, "jpeg"), encode(100, 50, "tiff"),
                                   dib24(300, -100)};
    std::vector<std::optional<std::string>> expected;
    for (const auto& picture : pictures) expected.push_back(make_image_preview(picture));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                std::size_t i = static_cast<std::size_t>(t + round) % pictures.size();
                if (make_image_preview(pictures[i]) != expected[i]) ++mismatches;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
}

// --- DIB thumbnail --------------------------------------------------------

struct ThumbInfo {
    std::int32_t width, height;
    std::uint32_t file_size;
};

ThumbInfo thumb_info(const Bytes& bmp) {
    return {static_cast<std::int32_t>(le32_at(bmp, 18)), static_cast<std::int32_t>(le32_at(bmp, 22)),
            le32_at(bmp, 2)};
}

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
        std::uint32_t row = (3 * c.tw + 3) / 4 * 4;
        EXPECT_EQ(info.file_size, 54 + row * c.th);
        EXPECT_EQ(bmp->size(), info.file_size);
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
        EXPECT_EQ(row[3 * c], ((x0 & 255) * 2 + (x1 & 255) * 2) / 4) << c;
        EXPECT_EQ(row[3 * c + 1], (0 + 0 + 1 + 1) / 4) << c;
        EXPECT_EQ(row[3 * c + 2], (((x0) & 255) + ((x1) & 255) + ((x0 + 1) & 255) + ((x1 + 1) & 255)) / 4) << c;
    }
}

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
        EXPECT_EQ(Bytes(bmp->begin() + 54, bmp->begin() + 60), (Bytes{10, 20, 30, 40, 50, 60}));
    }
}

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

// --- the files behind a drag -----------------------------------------------

namespace pastorium::transfer {
namespace {

using namespace content;

class DragFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("pastorium-drag-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static Bytes read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

    // Waits at most 5 s for every path to be gone (links not followed).
    static bool wait_until_gone(const std::vector<std::filesystem::path>& paths) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto any_left = [&] {
            std::error_code ignored;
            return std::any_of(paths.begin(), paths.end(), [&](const auto& path) {
                return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
            });
        };
        while (any_left() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !any_left();
    }

    static std::size_t thread_count() {
        auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator{}));
    }

    std::filesystem::path dir_;
};

TEST_F(DragFilesTest, WritesPicturesUnderTheCopysId) {
    Bytes png = encode(3, 3, "png");
    auto png_path = write_drag_file(png, dir_, 42);
    ASSERT_TRUE(png_path.ok()) << png_path.error();
    EXPECT_EQ(png_path->filename(), "pastorium-42.png");
    EXPECT_EQ(read_file(*png_path), png);

    Bytes dib = dib24(4, 2);
    auto bmp_path = write_drag_file(dib, dir_, 7);
    ASSERT_TRUE(bmp_path.ok());
    EXPECT_EQ(bmp_path->filename(), "pastorium-7.bmp");
    EXPECT_EQ(read_file(*bmp_path), *dib_to_bmp(dib));

    EXPECT_EQ(drag_file_name(-3, ImageKind::Tiff), "pastorium--3.tiff");
    EXPECT_EQ(drag_file_name(5, ImageKind::Jpeg), "pastorium-5.jpg");

    // Dragging again rewrites the same file.
    Bytes smaller = encode(1, 1, "png");
    ASSERT_TRUE(write_drag_file(smaller, dir_, 42).ok());
    EXPECT_EQ(read_file(*png_path), smaller);
}

TEST_F(DragFilesTest, RefusesUnreadablePicturesAndReportsFileErrors) {
    for (const Bytes& bytes : {Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, Bytes{40, 0, 0, 0, 0, 0, 0, 0, 0}}) {
        auto written = write_drag_file(bytes, dir_, 1);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "unreadable image");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    auto missing = write_drag_file(encode(1, 1, "png"), dir_ / "no" / "such", 1);
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().empty());
}

TEST_F(DragFilesTest, CacheFolderIsMadeAndClearedOfRegularFilesOnly) {
    auto cache = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(cache.ok());
    EXPECT_EQ(*cache, dir_ / "data" / "drag-cache");
    EXPECT_TRUE(std::filesystem::is_directory(*cache));
    touch(*cache / "pastorium-1.png");
    touch(*cache / "stray");
    std::filesystem::create_directories(*cache / "sub");
    touch(*cache / "sub" / "kept");
    touch(dir_ / "outside");
    std::filesystem::create_symlink(dir_ / "outside", *cache / "link-to-file");
    std::filesystem::create_symlink(dir_ / "gone", *cache / "broken-link");

    clear_drag_cache(*cache);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(*cache)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"broken-link", "sub"}));
    EXPECT_TRUE(std::filesystem::exists(*cache / "sub" / "kept"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside"));  // the link went, not its target

    clear_drag_cache(dir_ / "never-made");  // no error to report, nothing happens
}

// The sweep goes on past every entry it cannot read, list or remove.
TEST_F(DragFilesTest, TheSweepGoesOnPastEntriesThatFail) {
    touch(dir_ / "a");
    touch(dir_ / "b");
    touch(dir_ / "c");
    touch(dir_ / "outside");
    std::filesystem::create_directories(dir_ / "folder" / "sub");
    std::filesystem::path cache = dir_ / "folder";
    touch(cache / "x");
    touch(cache / "y");
    touch(cache / "z");
    std::filesystem::create_symlink(dir_ / "outside", cache / "link");
    const std::vector<std::optional<std::string>> listing = {"x", std::nullopt, "missing", "sub", std::nullopt,
                                                             "link", "y", std::nullopt, "z"};
    std::size_t next = 0;
    int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    remove_regular_entries(fd, [&]() -> std::optional<Result<std::string>> {
        if (next == listing.size()) return std::nullopt;
        const auto& entry = listing[next++];
        if (!entry) return Result<std::string>(make_error("Input/output error"));
        return Result<std::string>(*entry);
    });
    ::close(fd);
    EXPECT_EQ(next, listing.size());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside"));
}

TEST_F(DragFilesTest, AFailedWriteLeavesNoPartialFile) {
    auto cache = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(cache.ok());
    // A folder in the file's place: the rename fails after the bytes were written.
    std::filesystem::create_directories(*cache / "pastorium-7.png" / "inside");
    auto written = write_drag_file(encode(2, 2, "png"), *cache, 7);
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(*cache)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"pastorium-7.png"});
    // A file already there is replaced whole.
    std::filesystem::remove_all(*cache / "pastorium-7.png");
    touch(*cache / "pastorium-7.png");
    Bytes png = encode(3, 3, "png");
    ASSERT_TRUE(write_drag_file(png, *cache, 7).ok());
    EXPECT_EQ(read_file(*cache / "pastorium-7.png"), png);
}

TEST_F(DragFilesTest, OnlyALinkInTheCacheFoldersPlaceIsReplaced) {
    std::filesystem::create_directories(dir_ / "data");
    touch(dir_ / "data" / "drag-cache");
    auto refused = drag_cache_dir(dir_ / "data");
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().empty());
    std::filesystem::remove(dir_ / "data" / "drag-cache");
    std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "data" / "drag-cache");
    auto replaced = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(*replaced)));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));
}

TEST_F(DragFilesTest, KeepsOnlyPathsThatExist) {
    touch(dir_ / "a");
    std::filesystem::create_symlink(dir_ / "missing", dir_ / "broken");
    std::vector<std::string> paths = {dir_ / "a", dir_ / "missing", dir_ / "broken", dir_.string()};
    EXPECT_EQ(keep_existing_paths(paths), (std::vector<std::string>{dir_ / "a", dir_.string()}));
}

TEST_F(DragFilesTest, ReapersRemoveTheirFileAfterTheDelay) {
    touch(dir_ / "one");
    touch(dir_ / "two");
    auto finished = drag_finished_callback({dir_ / "one", dir_ / "two"}, std::chrono::milliseconds(50));
    finished();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "one"));  // not yet
    EXPECT_TRUE(wait_until_gone({dir_ / "one", dir_ / "two"}));
    drag_finished_callback({}, std::chrono::milliseconds(0))();  // nothing to remove
    drag_finished_callback({dir_ / "already-gone"}, std::chrono::milliseconds(0))();
}

// Every ended drag is served by the one reaper: the threads do not grow with the drags.
TEST_F(DragFilesTest, ManyEndedDragsShareOneReaperThread) {
    std::filesystem::create_directories(dir_ / "cache");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 300; ++i) {
        files.push_back(dir_ / "cache" / ("pastorium-" + std::to_string(i) + ".png"));
        touch(files.back());
    }
    std::size_t threads_before = thread_count();
    for (const auto& file : files) drag_finished_callback({file}, std::chrono::milliseconds(300))();
    EXPECT_LE(thread_count(), threads_before + 1);
    EXPECT_TRUE(std::filesystem::exists(files.front()));  // not before its time
    EXPECT_TRUE(wait_until_gone(files));
    EXPECT_LE(thread_count(), threads_before + 1);
}

// A drag cache swapped for a link within the lifetime: the removal happens by
// name inside the folder opened without following links, so nothing outside goes.
TEST_F(DragFilesTest, ACacheSwappedForALinkKeepsTheLinkedFolderWhole) {
    auto cache = drag_cache_dir(dir_ / "data");
    ASSERT_TRUE(cache.ok());
    touch(*cache / "pastorium-1.png");
    std::filesystem::create_directories(dir_ / "outside");
    touch(dir_ / "outside" / "pastorium-1.png");
    touch(dir_ / "marker");
    drag_finished_callback({*cache / "pastorium-1.png"}, std::chrono::milliseconds(100))();
    drag_finished_callback({dir_ / "marker"}, std::chrono::milliseconds(100))();
    std::filesystem::rename(*cache, dir_ / "data" / "moved-away");
    std::filesystem::create_directory_symlink(dir_ / "outside", *cache);
    // Due in order: once the later marker is gone the drag file's turn has passed.
    ASSERT_TRUE(wait_until_gone({dir_ / "marker"}));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "outside" / "pastorium-1.png"));
}

TEST(ParseStringList, ReadsArraysOfStringsAndReportsWhereItFailed) {
    auto bytes = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
    auto list = parse_string_list(bytes(R"(["/a/b.txt","c\u00e9","q\"x"])"));
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, (std::vector<std::string>{"/a/b.txt", "c\xC3\xA9", "q\"x"}));
    EXPECT_TRUE(parse_string_list(bytes("[]")).ok());

    auto broken = parse_string_list(bytes("[\"a\",\n  x]"));
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find(" at line 2 column 3"), std::string::npos) << broken.error();
    EXPECT_EQ(broken.error().find("[json.exception"), std::string::npos) << broken.error();

    for (const char* wrong : {"{}", "[1]", "\"a\"", "[[\"a\"]]", "[null]"}) EXPECT_FALSE(parse_string_list(bytes(wrong)).ok()) << wrong;
    EXPECT_FALSE(parse_string_list(bytes("")).ok());
    EXPECT_FALSE(parse_string_list(Bytes{'[', '"', 0xFF, '"', ']'}).ok());  // not UTF-8
}

}  // namespace
}  // namespace pastorium::transfer
