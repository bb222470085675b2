#pragma once
// The picture toolkit shared by capture, the pasteboard writer, dragging out
// and the picture command: kind sniffing, DIB wrapping, data URLs and the
// bounded preview that the page shows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pastorium::transfer {

enum class ImageKind { None, Png, Tiff, Jpeg, Dib };

inline constexpr int kPreviewBoxWidth = 480;
inline constexpr int kPreviewBoxHeight = 168;
// Pictures whose decoded pixels would need more than this are not decoded.
inline constexpr std::uint64_t kDecodeMemoryLimit = 536870912;

// Reads at most the first 8 bytes.
ImageKind sniff_image_kind(std::span<const std::uint8_t> bytes);

// "image/png", "image/tiff", "image/jpeg", "image/bmp" (a DIB is served as a BMP file); "" for none.
std::string_view image_mime_type(ImageKind kind);
// A file-name extension naming the kind ("png", "tiff", "jpg", "bmp"); "" for none.
std::string_view image_file_extension(ImageKind kind);

// A BMP file: the 14-byte file header, then the DIB unchanged. None under 40 bytes.
std::optional<std::vector<std::uint8_t>> dib_to_bmp(std::span<const std::uint8_t> dib);

// Standard Base64 with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// "data:<mime>;base64,<...>" of the bytes (of the BMP file for a DIB); none for
// an unknown kind or a DIB under 40 bytes.
std::optional<std::string> image_data_url(std::span<const std::uint8_t> bytes);

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Scales to fit the box, up or down, keeping the aspect; each side at least 1.
PixelSize fit_into_box(std::int64_t width, std::int64_t height, int box_width, int box_height);

// A PNG data URL no larger than the preview box, the stored PNG itself when it
// already fits, the stored bytes' own data URL when decoding or encoding fails,
// and none for bytes of no known kind. Blocking: decodes and encodes.
std::optional<std::string> make_image_preview(std::vector<std::uint8_t> stored);

}  // namespace pastorium::transfer
