/*
 * Recognises a copied picture from its opening bytes and reads the few header fields the program
 * needs. sniff_image_kind decides the kind; image_mime_type and image_file_extension name it, and
 * stated_pixel_size uses it to choose which header to read. A DIB has no file header of its own,
 * so dib_to_bmp prepends one and sizes its pixel offset with dib_colour_count.
 */
#include "content/picture_format.h"

#include <cstring>

#include "content/byte_order.h"

namespace pastorium::content {

ImageKind sniff_image_kind(std::span<const std::uint8_t> bytes) {
    // Fewer than 8 bytes are never recognised, even when the 3-byte JPEG start is present.
    if (bytes.size() < 8) return ImageKind::None;
    static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::uint8_t kTiffLittle[4] = {0x49, 0x49, 0x2A, 0x00};
    static constexpr std::uint8_t kTiffBig[4] = {0x4D, 0x4D, 0x00, 0x2A};
    static constexpr std::uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
    if (std::memcmp(bytes.data(), kPng, 8) == 0) return ImageKind::Png;
    if (std::memcmp(bytes.data(), kTiffLittle, 4) == 0 || std::memcmp(bytes.data(), kTiffBig, 4) == 0)
        return ImageKind::Tiff;
    if (std::memcmp(bytes.data(), kJpeg, 3) == 0) return ImageKind::Jpeg;
    // Checked last: a DIB is recognised only when its first little-endian 32-bit word equals one
    // of the listed header lengths.
    switch (read_le32(bytes, 0)) {
        case 40: case 52: case 56: case 108: case 124: return ImageKind::Dib;
        default: return ImageKind::None;
    }
}

std::string_view image_mime_type(ImageKind kind) {
    switch (kind) {
        case ImageKind::Png: return "image/png";
        case ImageKind::Tiff: return "image/tiff";
        case ImageKind::Jpeg: return "image/jpeg";
        case ImageKind::Dib: return "image/bmp";
        case ImageKind::None: break;
    }
    return "";
}

std::string_view image_file_extension(ImageKind kind) {
    switch (kind) {
        case ImageKind::Png: return "png";
        case ImageKind::Tiff: return "tiff";
        case ImageKind::Jpeg: return "jpg";
        case ImageKind::Dib: return "bmp";
        case ImageKind::None: break;
    }
    return "";
}

std::optional<PixelSize> stated_pixel_size(std::span<const std::uint8_t> bytes) {
    ImageKind kind = sniff_image_kind(bytes);
    // Width and height are read big-endian at offsets 16 and 20, and only when the chunk type at
    // offset 12 is IHDR.
    if (kind == ImageKind::Png && bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0)
        return PixelSize{static_cast<std::int32_t>(read_be32(bytes, 16)), static_cast<std::int32_t>(read_be32(bytes, 20))};
    if (kind == ImageKind::Dib && bytes.size() >= 24) {
        auto stored = static_cast<std::int32_t>(read_le32(bytes, 8));
        // The absolute value of INT32_MIN does not fit; it wraps like the stored field does.
        std::int32_t height = stored < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(stored)) : stored;
        return PixelSize{static_cast<std::int32_t>(read_le32(bytes, 4)), height};
    }
    return std::nullopt;
}

std::uint64_t dib_colour_count(std::span<const std::uint8_t> dib) {
    std::uint32_t header_size = read_le32(dib, 0);
    std::uint16_t bit_count = read_le16(dib, 14);
    std::uint32_t compression = read_le32(dib, 16);
    std::uint32_t colours_used = read_le32(dib, 32);
    // At 8 bits or fewer, a zero colours-used field means the full table: 8 bits gives 1 << 8 =
    // 256 entries.
    if (bit_count <= 8) return colours_used != 0 ? colours_used : (std::uint64_t{1} << bit_count);
    // Deeper pictures count 3 mask entries only for a 40-byte header with compression 3; every
    // other case counts none.
    return (header_size == 40 && compression == 3) ? 3 : 0;
}

std::optional<std::vector<std::uint8_t>> dib_to_bmp(std::span<const std::uint8_t> dib) {
    // The 40-byte minimum also covers the 36 bytes that dib_colour_count reads.
    if (dib.size() < 40) return std::nullopt;
    std::uint32_t header_size = read_le32(dib, 0);
    std::uint64_t colour_count = dib_colour_count(dib);
    // Both fields are 32 bits wide in the file; larger values wrap as the format stores them.
    auto pixel_offset = static_cast<std::uint32_t>(14 + std::uint64_t{header_size} + 4 * colour_count);
    auto file_size = static_cast<std::uint32_t>(dib.size() + 14);

    std::vector<std::uint8_t> bmp(14 + dib.size());
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_le32(&bmp[2], file_size);
    // The reserved word, written as zero.
    put_le32(&bmp[6], 0);
    put_le32(&bmp[10], pixel_offset);
    std::memcpy(bmp.data() + 14, dib.data(), dib.size());
    return bmp;
}

}  // namespace pastorium::content
