#pragma once
// Pictures as the page sees them: data URLs and the bounded preview of the
// picture command.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/picture_format.h"

namespace pastorium::transfer {

inline constexpr int kPreviewBoxWidth = 480;
inline constexpr int kPreviewBoxHeight = 168;
// Pictures whose decoded pixels would need more than this are not decoded.
inline constexpr std::uint64_t kDecodeMemoryLimit = 536870912;

// Standard Base64 with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// "data:<mime>;base64,<...>" of the bytes (of the BMP file for a DIB); none for
// an unknown kind or a DIB under 40 bytes.
std::optional<std::string> image_data_url(std::span<const std::uint8_t> bytes);

// Scales to fit the box, up or down, keeping the aspect; each side at least 1.
content::PixelSize fit_into_box(std::int64_t width, std::int64_t height, int box_width, int box_height);

// A PNG data URL no larger than the preview box, the stored PNG itself when it
// already fits, the stored bytes' own data URL when decoding or encoding fails,
// and none for bytes of no known kind. Blocking: decodes and encodes.
std::optional<std::string> make_image_preview(std::vector<std::uint8_t> stored);

}  // namespace pastorium::transfer
