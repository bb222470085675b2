#pragma once
// What kind of picture a copy holds, read from its first bytes, and what its
// header says about it: pixel size, colour table, the BMP file of a DIB.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pastorium::content {

enum class ImageKind { None, Png, Tiff, Jpeg, Dib };

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Reads at most the first 8 bytes.
ImageKind sniff_image_kind(std::span<const std::uint8_t> bytes);

// "image/png", "image/tiff", "image/jpeg", "image/bmp" (a DIB is served as a BMP file); "" for none.
std::string_view image_mime_type(ImageKind kind);
// A file-name extension naming the kind ("png", "tiff", "jpg", "bmp"); "" for none.
std::string_view image_file_extension(ImageKind kind);

// The size a PNG's IHDR or a DIB's header states (a bottom-up DIB's height
// made positive); none for other kinds and headers cut short.
std::optional<PixelSize> stated_pixel_size(std::span<const std::uint8_t> bytes);

// Colour-table entries (or bit masks) between a DIB's header and its pixels.
// The DIB has at least 36 bytes.
std::uint64_t dib_colour_count(std::span<const std::uint8_t> dib);

// A BMP file: the 14-byte file header, then the DIB unchanged. None under 40 bytes.
std::optional<std::vector<std::uint8_t>> dib_to_bmp(std::span<const std::uint8_t> dib);

}  // namespace pastorium::content
