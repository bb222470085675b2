#pragma once
// The font families installed on this system, as fontconfig lists them.
#include <string>

namespace pastorium::platform::linux_shell {

// True when an installed font belongs to the family (named as fontconfig compares names:
// case and spaces aside). Aliases such as "sans-serif" are not families and give false.
bool has_font_family(const std::string& family);

}  // namespace pastorium::platform::linux_shell
