#pragma once
// Startup ids and activation tokens come from other programs on the session bus
// and go to the X server; only a short printable one is handed on, since GDK
// ends the program on the X error that an oversized one brings.
#include <cstddef>
#include <string_view>

namespace pastorium::platform::linux_shell {

// Longer than any launcher's or desktop's id, far below what one X request carries.
inline constexpr std::size_t kStartupIdLimit = 512;

// Not empty, at most kStartupIdLimit bytes, printable ASCII only.
bool usable_startup_id(std::string_view id);

}  // namespace pastorium::platform::linux_shell
