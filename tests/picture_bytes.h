/*
 * Builds picture bytes for decoder tests: GdkPixbuf gradients encoded by save_and_release, a PNG
 * whose IHDR size fields are rewritten under a fresh checksum, and hand-built 40-byte DIB headers
 * with 24-bit pixel rows. put32 writes little-endian words and le32_at reads them.
 */
#pragma once
// Picture bytes for tests: encoded gradients, a PNG whose header claims
// another size, and DIB headers and pixels.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pixbuf_bytes.h"

namespace pastorium::test_support {

using Bytes = std::vector<std::uint8_t>;

// Red ramps 0 to 255 across and green 0 to 255 down, blue is 128 and alpha 200. The max(1, ...)
// keeps a picture one pixel wide or high from dividing by zero.
inline GdkPixbuf* gradient_pixbuf(int width, int height, bool alpha) {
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

inline Bytes encode(int width, int height, const char* format, bool alpha = false) {
    return test_support::save_and_release(gradient_pixbuf(width, height, alpha), format);
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // This is the bitwise CRC-32 that PNG uses. The mask is all ones only when the low bit is
        // set, so the polynomial is applied only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG whose header then claims another size, with a valid header checksum.
inline Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = encode(4, 4, "png");
    for (int i = 0; i < 4; ++i) {
        // After the 8-byte signature and the IHDR length and type, the width sits big-endian at
        // byte 16 and the height at byte 20.
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The IHDR checksum covers its type and its 13 data bytes, bytes 12 through 28, and is stored
    // big-endian at byte 29.
    std::uint32_t crc = crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes dib_header(std::uint32_t header_size, std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                 std::uint32_t compression, std::uint32_t colours_used = 0) {
    // The header is at least 40 bytes, so the colours-used word at byte 32 still fits when
    // header_size is smaller.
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
inline Bytes dib24(std::int32_t width, std::int32_t height) {
    Bytes dib = dib_header(40, width, height, 24, 0);
    // Rows pad to a multiple of 4 bytes: a width of 5 needs 15 bytes and is stored in 16.
    std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::size_t rows = static_cast<std::size_t>(std::abs(height));
    dib.resize(40 + row * rows, 0);
    for (std::size_t y = 0; y < rows; ++y) {
        // A negative height means rows are stored top-down. Otherwise row y from the top is stored
        // at rows - 1 - y.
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

inline std::uint32_t le32_at(const Bytes& b, std::size_t at) {
    // The top byte is widened first, so the 24-bit shift cannot reach a signed int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

}  // namespace pastorium::test_support
