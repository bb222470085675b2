#pragma once
// The drag image of a DIB picture copy: a 24-bit BMP no larger than the drag
// image side (256 pixels) on its longer side, made by averaging blocks of source pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pastorium::transfer {

// None unless the bytes are an uncompressed 24-bit, or 32-bit BGR(X), DIB whose
// pixels are all present.
std::optional<std::vector<std::uint8_t>> dib_thumbnail_bmp(std::span<const std::uint8_t> dib);

}  // namespace pastorium::transfer
