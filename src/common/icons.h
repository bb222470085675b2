#pragma once
// The program's pictures, built in from icons/ at configure time.
#include <cstdint>
#include <span>

namespace pastorium::icons {

// The glyph: 512 x 512 RGBA PNG (drag image of file drags, the picture sample).
std::span<const std::uint8_t> icon_png();
// The status-bar picture, 32 x 32.
std::span<const std::uint8_t> tray_png();

}  // namespace pastorium::icons
