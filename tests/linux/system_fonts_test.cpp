#include "platform/linux/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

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

TEST(SystemFonts, AFontNameListsItsFamiliesWithoutSizeOrStyle) {
    struct Case {
        const char* font_name;
        std::vector<std::string> families;
    };
    const Case cases[] = {
        {"Cantarell 11", {"Cantarell"}},
        {"Noto Sans, DejaVu Sans Bold Italic 10", {"Noto Sans", "DejaVu Sans"}},
        {"Ubuntu Condensed, 12", {"Ubuntu Condensed"}},
        {"Sans", {"Sans"}},
        {"11", {}},
        {"", {}},
        {" , ,", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(font_name_families(c.font_name), c.families) << c.font_name;
}

TEST(SystemFonts, TheInterfaceFontIsMissingOnlyWhenNoneOfItsFamiliesIsInstalled) {
    std::string family = an_installed_family();
    ASSERT_FALSE(family.empty()) << "no font installed";
    // The comma ends the family list, whatever words the installed family ends with.
    EXPECT_TRUE(interface_font_installed(family + ", 11"));
    EXPECT_TRUE(interface_font_installed("Pastorium No Such Family, " + family + ", 11"));
    EXPECT_FALSE(interface_font_installed("Pastorium No Such Family 11"));
    EXPECT_FALSE(interface_font_installed("Pastorium No Such Family, Pastorium Nor This, 9"));
    // No family named: the desktop's choice, whatever it is, stands.
    EXPECT_TRUE(interface_font_installed("11"));
    EXPECT_TRUE(interface_font_installed(""));
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
