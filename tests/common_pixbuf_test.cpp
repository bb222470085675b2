/*
 * Checks pixbuf_from_bytes on pictures made in memory. picture() fills a new pixbuf with one
 * colour and turns it into file bytes through save_and_release. The tests decode those bytes with
 * a named loader or with none, feed it empty, foreign, cut or wrongly typed bytes, and let a size
 * callback stop decoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pixbuf.h"
#include "pixbuf_bytes.h"

namespace pastorium {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes picture(int width, int height, const char* format) {
    // RGB with alpha at 8 bits per sample, so the fill value carries four channels.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    return test_support::save_and_release(pixbuf, format);
}

TEST(PixbufFromBytes, DecodesWithTheNamedOrTheRecognisingLoader) {
    Bytes png = picture(7, 5, "png");
    // A null type lets the loader recognise the format from the bytes; "png" names the loader
    // directly. Both must give 7 x 5.
    for (const char* type : {static_cast<const char*>(nullptr), "png"}) {
        auto decoded = pixbuf_from_bytes(png, type);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(gdk_pixbuf_get_width(decoded->get()), 7);
        EXPECT_EQ(gdk_pixbuf_get_height(decoded->get()), 5);
    }
}

TEST(PixbufFromBytes, AnswersAnErrorTextForWhatCannotBeRead) {
    Bytes png = picture(7, 5, "png");
    Bytes garbage(64, 0x5a);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* type;
    };
    const Case cases[] = {
        {"nothing", {}, nullptr},
        {"no known picture", garbage, nullptr},
        {"not what the named loader reads", garbage, "png"},
        {"a PNG cut short", Bytes(png.begin(), png.begin() + 20), "png"},
        {"a loader that does not exist", png, "no-such-loader"},
    };
    for (const auto& c : cases) {
        auto decoded = pixbuf_from_bytes(c.bytes, c.type);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_FALSE(decoded.error().empty()) << c.name;
    }
}

TEST(PixbufFromBytes, TheSizeStepMayStopTheDecoding) {
    Bytes png = picture(40, 30, "png");
    int seen_width = 0, seen_height = 0;
    auto stopped = pixbuf_from_bytes(png, "png", [&](GdkPixbufLoader* loader, int width, int height) {
        seen_width = width;
        seen_height = height;
        // The callback first sees the stated 40 x 30, then asks for 0 x 0, which the check below
        // expects to make decoding fail.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    });
    EXPECT_EQ(seen_width, 40);
    EXPECT_EQ(seen_height, 30);
    EXPECT_FALSE(stopped.ok());
}

}  // namespace
}  // namespace pastorium
