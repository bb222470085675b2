#pragma once
// The font families installed on this system, as fontconfig lists them.
#include <string>
#include <vector>

namespace pastorium::platform::linux_shell {

// True when an installed font belongs to the family (named as fontconfig compares names:
// case and spaces aside). Aliases such as "sans-serif" are not families and give false.
bool has_font_family(const std::string& family);

// The families a font name of GTK's settings lists ("Cantarell 11", "Noto Sans, Sans Bold 10"):
// its family part split at its commas, without size or style.
std::vector<std::string> font_name_families(const std::string& font_name);

// Whether the interface font (GTK's gtk-font-name, the family of CSS's system-ui) can be drawn:
// one of its families is installed, or the name gives none and the choice is the desktop's.
bool interface_font_installed(const std::string& font_name);

// Reads fontconfig's configuration and caches on a thread of their own, so that the first
// question above, asked as the page is made, does not wait for them. Asking meanwhile is safe:
// fontconfig's loading is thread-safe.
void load_font_config_in_background();

}  // namespace pastorium::platform::linux_shell
