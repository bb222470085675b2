// Picture previews: data URLs, the box they fit, and what cannot be decoded.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "content/picture_format.h"
#include "picture_bytes.h"
#include "transfer/pictures.h"

namespace pastorium::transfer {
namespace {

using namespace content;
using namespace test_support;

// What a data URL holds once decoded. width, height and channels stay 0 when the bytes do not load
// as a picture, so a size check fails on them instead of crashing.
struct Decoded {
    std::string mime;
    Bytes bytes;
    int width = 0, height = 0, channels = 0;
};

// Splits "data:<mime>;base64,<payload>". For "data:image/png;base64,..." the marker is at 14, so
// mime = substr(5, 9) = "image/png". The payload starts 8 characters later, the length of
// ";base64,". Without the marker an empty Decoded is returned.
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
    // Only a write followed by a successful close yields a pixbuf. The failing branch still closes
    // the loader before it is released. The pixbuf belongs to the loader, so its sizes are read
    // before the unref.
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

// Builds the expected URL independently with GLib's base64. The tests can then compare the exact
// string the code answers against the bytes that should be in it.
std::string url_of(std::string_view mime, const Bytes& bytes) {
    gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
    std::string url = "data:" + std::string(mime) + ";base64," + b64;
    g_free(b64);
    return url;
}

// image_data_url picks the MIME type from the leading bytes, so a few signature bytes plus filler
// are enough for TIFF ("MM\0*") and JPEG. A DIB is turned into a BMP first, so its URL carries
// dib_to_bmp's output and not the stored bytes. A DIB header shorter than 40 bytes, or a GIF, gets
// no URL at all. The last line pins base64_encode's padding: 4 bytes become 8 characters ending
// "==".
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

// The scale is the smaller of 480/w and 168/h, used both to grow and to shrink. 1000x500 gives
// min(0.48, 0.336), so 336x168. 3x2 gives min(160, 84), so 252x168. The other side is rounded and
// kept at least 1: 481x10 becomes 480x10, and 1x100000 becomes 1x168.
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
    // A PNG exactly the box size needs no scaling, so its stored bytes come back unchanged rather
    // than re-encoded.
    Bytes png = encode(480, 168, "png");
    EXPECT_EQ(make_image_preview(png), url_of("image/png", png));
}

// Every other readable picture is re-encoded as PNG at fit_into_box's size. 4000x3000 gives
// min(0.12, 0.056), so 224x168. DIB 300x100 gives min(1.6, 1.68), so 480x160, and the top-down
// (negative height) form must give the same. A PNG one pixel too wide is scaled as well.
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

// 960x336 is twice the box, so both cases really pass through scaling. Alpha must survive it as 4
// channels, while an opaque source gives 3.
TEST(MakeImagePreview, KeepsTransparency) {
    Decoded with_alpha = decode_data_url(*make_image_preview(encode(960, 336, "png", true)));
    EXPECT_EQ(with_alpha.channels, 4);
    Decoded opaque = decode_data_url(*make_image_preview(encode(960, 336, "png", false)));
    EXPECT_EQ(opaque.channels, 3);
}

// Positive-height DIBs store rows bottom-up and negative ones top-down; both must come out with
// row 0 on top. The 168x100 fixture scales by min(2.86, 1.68) to 168 rows. pixels[1] is the green
// byte of the first pixel; the last check reads green in the last row.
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

// Unrecognised kinds and a DIB too short for its header get no preview, just as image_data_url
// gives them no URL.
TEST(MakeImagePreview, UnknownKindsHaveNoPreview) {
    EXPECT_FALSE(make_image_preview({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(make_image_preview({1, 2, 3}));
    EXPECT_FALSE(make_image_preview({}));
    EXPECT_FALSE(make_image_preview({40, 0, 0, 0, 1, 0, 0, 0, 1, 0}));  // DIB under 40 bytes
}

// When decoding fails, the preview falls back to image_data_url of the stored bytes, with its own
// kind's MIME type. Damaged DIB headers cover zero, negative and huge sides, and pixel offsets
// that run past the end or wrap. A 33-byte PNG is the 8-byte signature plus the 25-byte IHDR
// chunk, with no pixel data.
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
        // Equality with image_data_url proves the fallback is exactly the stored-bytes answer. The
        // prefix check confirms it was not relabelled as PNG.
        EXPECT_EQ(*url, *image_data_url(c.bytes)) << c.mime;
        EXPECT_EQ(url->rfind(std::string("data:") + c.mime + ";base64,", 0), 0u);
    }
    // A cut JPEG may still decode in part; either way the answer is a PNG or its own bytes.
    auto partial = make_image_preview(jpeg);
    ASSERT_TRUE(partial);
    EXPECT_TRUE(*partial == *image_data_url(jpeg) || partial->rfind("data:image/png;base64,", 0) == 0);
    // A DIB cut to a third of its length has a whole header but too few pixels, and must fall back
    // as well.
    EXPECT_EQ(make_image_preview(dib_short_of_pixels), image_data_url(dib_short_of_pixels));
}

// png_claiming yields only a header announcing these sizes. Previews must refuse them by their
// claimed size and answer the stored bytes. 0x7FFFFFFF is the largest side a PNG header may hold.
TEST(MakeImagePreview, PicturesOverTheMemoryLimitAreNotDecoded) {
    // 16384 x 8193 x 4 bytes is just over 512 MiB; the header is all there is.
    for (auto [w, h] : {std::pair{16384u, 8193u}, {100000u, 100000u}, {0x7FFFFFFFu, 0x7FFFFFFFu}}) {
        Bytes png = png_claiming(w, h);
        EXPECT_EQ(make_image_preview(png), image_data_url(png)) << w << "x" << h;
    }
}

// 200x100 already fits inside the box, so the stored bytes are answered without decoding, and
// damage past the header goes unnoticed.
TEST(MakeImagePreview, PngsInsideTheBoxAreAnsweredEvenWhenTheirPixelsAreDamaged) {
    Bytes png = encode(200, 100, "png");
    png.resize(png.size() - 20);
    EXPECT_EQ(make_image_preview(png), url_of("image/png", png));
}

// Expected answers are first computed one at a time. Then 8 threads each make 5 calls on index (t
// + round) % 4, so every picture is previewed by several threads at once. mismatches is atomic
// because all the threads increment it.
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

}  // namespace
}  // namespace pastorium::transfer
