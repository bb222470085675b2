#include "platform/linux/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pastorium::platform::linux_shell {
namespace {

// The family of some installed font, as fontconfig names it first.
std::string an_installed_family() {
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

TEST(SystemFonts, FindsAnInstalledFamilyWhateverItsCase) {
    std::string family = an_installed_family();
    ASSERT_FALSE(family.empty()) << "no font installed";
    EXPECT_TRUE(has_font_family(family));
    for (char& c : family) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(has_font_family(family));
}

TEST(SystemFonts, AliasesAndUnknownNamesAreNoFamily) {
    // fontconfig would match each of these to some font; none is a font's own family.
    for (const char* name : {"sans-serif", "system-ui", "Pastorium No Such Family", ""})
        EXPECT_FALSE(has_font_family(name)) << name;
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
