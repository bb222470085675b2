#pragma once
// A font family this machine has, for the tests that need one found.
#include <fontconfig/fontconfig.h>

#include <string>

namespace pastorium::platform::linux_shell {

// The family of some installed font, as fontconfig names it first; empty when there is none.
inline std::string an_installed_family() {
    FcPattern* any = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, any, fields);
    std::string family;
    FcChar8* name = nullptr;
    if (fonts && fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<const char*>(name);
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(any);
    return family;
}

}  // namespace pastorium::platform::linux_shell
