#pragma once
// The window's icon at the sizes a window manager shows it, 16 to 256 pixels square,
// smallest first: PNG files scaled from icons/icon.png at build time. The window
// manager reads the whole list each time the window comes up, so the glyph's own
// 512 x 512 (a megabyte of pixels) would slow every raise.
#include <cstdint>
#include <span>
#include <vector>

namespace pastorium::platform::linux_shell {

std::vector<std::span<const std::uint8_t>> window_icon_pngs();

}  // namespace pastorium::platform::linux_shell
