#include "platform/linux/system_fonts.h"

#include <fontconfig/fontconfig.h>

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

}  // namespace pastorium::platform::linux_shell
