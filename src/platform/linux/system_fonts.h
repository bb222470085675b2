#pragma once
// The font families installed on this system, as fontconfig lists them, and the classes that
// leave the page's root fonts that cannot be found.
#include <functional>
#include <string>

namespace pastorium::platform::linux_shell {

// True when an installed font belongs to the family (named as fontconfig compares names:
// case and spaces aside). Aliases such as "sans-serif" are not families and give false.
bool has_font_family(const std::string& family);

// GTK's interface font, gtk-font-name, as the desktop's settings give it ("Cantarell 11"). On
// the main thread, once GTK has started.
std::string interface_font_name();

using FamilyLookup = std::function<bool(const std::string& family)>;

// The one family WebKit's system-ui looks up for a font name of GTK's settings ("Cantarell 11"):
// the name up to its last space, taken whole, commas and style words included ("A, B Bold 10"
// gives "A, B Bold", which no font has); "Sans" for an empty name.
std::string interface_font_family(const std::string& font_name);

// Whether system-ui can find the interface font (GTK's gtk-font-name): one look-up, whatever
// the name lists.
bool interface_font_installed(const std::string& font_name, const FamilyLookup& has_family = has_font_family);

// The root's fonts are two Windows families, the interface font (system-ui), then sans-serif.
// Where a family cannot be found, the page leaves it out and draws the same: else its text looks
// it up in vain at every size, a search of every font each time.
struct RootFontClasses {
    bool without_windows_fonts = false;
    bool without_interface_font = false;
    bool operator==(const RootFontClasses&) const = default;
};
bool windows_fonts_installed(const FamilyLookup& has_family = has_font_family);
RootFontClasses root_font_classes(const std::string& interface_font_name,
                                  const FamilyLookup& has_family = has_font_family);
// The script that sets them on the document's root.
std::string root_font_classes_script(const RootFontClasses& classes);

// Reads fontconfig's configuration and caches on a thread of their own, so that the first
// question above, asked as the page is made, does not wait for them. Asking meanwhile is safe:
// fontconfig's loading is thread-safe.
void load_font_config_in_background();

}  // namespace pastorium::platform::linux_shell
