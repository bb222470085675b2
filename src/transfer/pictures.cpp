#include "transfer/pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/pixbuf.h"
#include "content/byte_order.h"

namespace pastorium::transfer {

using content::ImageKind;
using content::PixelSize;

namespace {

using content::dib_colour_count;
using content::read_le16;
using content::read_le32;
using content::sniff_image_kind;

// What the loader learns from the picture's header, before any pixel is decoded.
struct DecodePlan {
    ImageKind kind = ImageKind::None;
    bool too_large = false;
    bool fits_as_stored = false;  // a PNG already inside the box
    PixelSize target;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, DecodePlan* plan) {
    // Four bytes a pixel covers every layout the loaders produce.
    std::uint64_t needed = std::uint64_t(width > 0 ? width : 0) * std::uint64_t(height > 0 ? height : 0) * 4;
    if (needed > kDecodeMemoryLimit) {
        plan->too_large = true;
    } else if (plan->kind == ImageKind::Png && width <= kPreviewBoxWidth && height <= kPreviewBoxHeight) {
        plan->fits_as_stored = true;
    } else if (width > 0 && height > 0) {
        plan->target = fit_into_box(width, height, kPreviewBoxWidth, kPreviewBoxHeight);
        // JPEG decodes straight to a reduced scale; the others are scaled below.
        if (plan->kind == ImageKind::Jpeg)
            gdk_pixbuf_loader_set_size(loader, plan->target.width, plan->target.height);
        return;
    }
    // A zero size makes the loaders stop before they allocate the pixels.
    if (plan->too_large || plan->fits_as_stored) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// GdkPixbuf's PNG loader hands out the rows it has when the data stops early;
// a PNG counts as whole only when its chunks lead to the end chunk.
bool png_reaches_end_chunk(std::span<const std::uint8_t> png) {
    std::size_t at = 8;
    while (png.size() - at >= 8) {
        std::uint64_t length = (std::uint64_t{png[at]} << 24) | (std::uint64_t{png[at + 1]} << 16) |
                               (std::uint64_t{png[at + 2]} << 8) | std::uint64_t{png[at + 3]};
        if (std::memcmp(png.data() + at + 4, "IEND", 4) == 0) return true;
        std::uint64_t next = at + 12 + length;
        if (length > 0x7FFFFFFF || next > png.size()) return false;
        at = static_cast<std::size_t>(next);
    }
    return false;
}

// Likewise the BMP loader, and worse: it sizes its buffers by the header's
// pixel-data offset before reading on. So a bitmap counts as whole only when
// its pixel data starts inside the bytes and, uncompressed, every row is there.
// Run-length data has no fixed size and is left to the loader.
bool bmp_pixels_complete(std::span<const std::uint8_t> bmp) {
    std::span<const std::uint8_t> dib = bmp.subspan(14);
    // Counted without the file field's 32-bit wrap, and the colour table must
    // be there too: the loader allocates it by the header's colour count.
    std::uint64_t pixel_offset = 14 + std::uint64_t{read_le32(dib, 0)} + 4 * dib_colour_count(dib);
    if (pixel_offset > bmp.size() || read_le32(bmp, 10) > bmp.size()) return false;
    std::uint32_t compression = read_le32(dib, 16);
    if (compression != 0 && compression != 3) return true;
    std::uint64_t width = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(read_le32(dib, 4)))));
    std::uint64_t height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(read_le32(dib, 8)))));
    std::uint64_t row_size = (width * read_le16(dib, 14) + 31) / 32 * 4;
    return (row_size == 0 || height <= (bmp.size() - pixel_offset) / row_size);
}

const char* loader_type(ImageKind kind) {
    switch (kind) {
        case ImageKind::Png: return "png";
        case ImageKind::Tiff: return "tiff";
        case ImageKind::Jpeg: return "jpeg";
        case ImageKind::Dib: return "bmp";
        case ImageKind::None: break;
    }
    return nullptr;
}

// Decodes the picture as the given format, scaled to the plan's target. None on any failure.
PixbufPtr decode_for_preview(std::span<const std::uint8_t> file, DecodePlan& plan) {
    if (plan.kind == ImageKind::Png && !png_reaches_end_chunk(file)) return nullptr;
    if (plan.kind == ImageKind::Dib && !bmp_pixels_complete(file)) return nullptr;
    auto loaded = pixbuf_from_bytes(file, loader_type(plan.kind), [&plan](GdkPixbufLoader* loader, int width, int height) {
        on_size_prepared(loader, width, height, &plan);
    });
    if (!loaded || plan.too_large || plan.fits_as_stored) return nullptr;
    GdkPixbuf* decoded = loaded->get();
    if (!decoded || plan.target.width <= 0) return nullptr;
    if (gdk_pixbuf_get_width(decoded) == plan.target.width && gdk_pixbuf_get_height(decoded) == plan.target.height)
        return std::move(*loaded);
    // Bilinear in GdkPixbuf integrates over each output pixel's area when reducing.
    return PixbufPtr(
        gdk_pixbuf_scale_simple(decoded, plan.target.width, plan.target.height, GDK_INTERP_BILINEAR));
}

std::optional<std::string> encode_png_data_url(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
        g_clear_error(&error);
        g_free(buffer);
        return std::nullopt;
    }
    std::string url = "data:image/png;base64," +
                      base64_encode({reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(size)});
    g_free(buffer);
    return url;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return "";
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string text(encoded);
    g_free(encoded);
    return text;
}

std::optional<std::string> image_data_url(std::span<const std::uint8_t> bytes) {
    ImageKind kind = sniff_image_kind(bytes);
    if (kind == ImageKind::None) return std::nullopt;
    std::string url = "data:";
    url += content::image_mime_type(kind);
    url += ";base64,";
    if (kind == ImageKind::Dib) {
        auto bmp = content::dib_to_bmp(bytes);
        if (!bmp) return std::nullopt;
        url += base64_encode(*bmp);
    } else {
        url += base64_encode(bytes);
    }
    return url;
}

PixelSize fit_into_box(std::int64_t width, std::int64_t height, int box_width, int box_height) {
    double ratio = std::min(double(box_width) / double(width), double(box_height) / double(height));
    auto side = [&](std::int64_t length) {
        double scaled = std::round(double(length) * ratio);
        return static_cast<std::int32_t>(std::max(1.0, scaled));
    };
    return {side(width), side(height)};
}

std::optional<std::string> make_image_preview(std::vector<std::uint8_t> stored) {
    ImageKind kind = sniff_image_kind(stored);
    if (kind == ImageKind::None) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bmp;
    std::span<const std::uint8_t> file = stored;
    if (kind == ImageKind::Dib) {
        bmp = content::dib_to_bmp(stored);
        if (!bmp) return std::nullopt;
        file = *bmp;
    }
    DecodePlan plan;
    plan.kind = kind;
    PixbufPtr preview = decode_for_preview(file, plan);
    if (!preview) return image_data_url(stored);
    auto url = encode_png_data_url(preview.get());
    if (!url) return image_data_url(stored);
    return url;
}

}  // namespace pastorium::transfer
