#include "platform/linux/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace pastorium::platform::linux_shell {

bool has_font_family(const std::string& family) {
    if (family.empty()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing matches the pattern's family against each font's own: no substitution.
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return found;
}

std::vector<std::string> font_name_families(const std::string& font_name) {
    PangoFontDescription* description = pango_font_description_from_string(font_name.c_str());
    const char* listed = pango_font_description_get_family(description);
    gchar** parts = g_strsplit(listed ? listed : "", ",", -1);
    pango_font_description_free(description);
    std::vector<std::string> families;
    for (gchar** part = parts; *part; ++part)
        if (*g_strstrip(*part)) families.emplace_back(*part);
    g_strfreev(parts);
    return families;
}

bool interface_font_installed(const std::string& font_name) {
    auto families = font_name_families(font_name);
    return families.empty() || std::any_of(families.begin(), families.end(), has_font_family);
}

void load_font_config_in_background() {
    try {
        std::thread([] { FcInit(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the first question loads it instead.
    }
}

}  // namespace pastorium::platform::linux_shell
