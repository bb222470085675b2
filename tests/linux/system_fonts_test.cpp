/*
 * Tests the font checks for the Linux shell. A name counts as an installed font's own family
 * regardless of case, and never through an alias such as sans-serif. GTK's interface font name is
 * cut to the one family WebKit would look up. interface_font_installed looks that whole family up
 * once, however many commas the name holds, and root_font_classes turns the lookups into two flags
 * for the page. Cases that need a real family take it from an_installed_family and stop early when
 * it returns empty.
 */
#include "platform/linux/system_fonts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "installed_family.h"

namespace pastorium::platform::linux_shell {
namespace {

// A font name of GTK's settings listing `count` families, the one at `installed` (if any) a real one.
std::string many_families(int count, int installed) {
    // For example, many_families(3, 1) gives "Pastorium No Such Family 0, F, Pastorium No Such
    // Family 2 11", with F the installed family; -1 leaves out the real one.
    std::string name;
    for (int i = 0; i < count; ++i) {
        if (i) name += ", ";
        name += i == installed ? an_installed_family() : "Pastorium No Such Family " + std::to_string(i);
    }
    return name + " 11";
}

TEST(SystemFonts, FindsAnInstalledFamilyWhateverItsCase) {
    std::string family = an_installed_family();
    ASSERT_FALSE(family.empty()) << "no font installed";
    EXPECT_TRUE(has_font_family(family));
    // Each char is cast to unsigned char before toupper, since passing a negative value other than
    // EOF is undefined.
    for (char& c : family) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(has_font_family(family));
}

TEST(SystemFonts, AliasesAndUnknownNamesAreNoFamily) {
    // fontconfig would match each of these to some font; none is a font's own family.
    for (const char* name : {"sans-serif", "system-ui", "Pastorium No Such Family", ""})
        EXPECT_FALSE(has_font_family(name)) << name;
}

// WebKit cuts the size off at the name's last space and looks the rest up as one family: it
// never splits it at its commas, and style words stay part of it.
TEST(SystemFonts, TheInterfaceFontIsTheNameUpToItsLastSpace) {
    struct Case {
        const char* font_name;
        const char* family;
    };
    // The family is everything before the last space, commas and style words included. A name with
    // no space is kept whole, and an empty name stands for "Sans".
    const Case cases[] = {
        {"Cantarell 11", "Cantarell"},
        {"Noto Sans, DejaVu Sans Bold Italic 10", "Noto Sans, DejaVu Sans Bold Italic"},
        {"DejaVu Sans, 11", "DejaVu Sans,"},
        {"Ubuntu Condensed 12", "Ubuntu Condensed"},
        {"Sans", "Sans"},
        {"11", "11"},
        {"", "Sans"},
    };
    for (const auto& c : cases) EXPECT_EQ(interface_font_family(c.font_name), c.family) << c.font_name;
}

// Only a name whose part before the last space is exactly an installed family counts. A trailing
// comma, a style word or a list fails even when one member is installed.
TEST(SystemFonts, TheInterfaceFontIsInstalledOnlyWhereWebKitFindsItsFamily) {
    std::string family = an_installed_family();
    ASSERT_FALSE(family.empty()) << "no font installed";
    struct Case {
        std::string font_name;
        bool installed;
    };
    const Case cases[] = {
        {family + " 11", true},
        {family + ", 11", false},
        {family + " Bold 11", false},
        {"Pastorium No Such Family, " + family + " 11", false},
        {family + ", Pastorium No Such Family 11", false},
        {"Pastorium No Such Family 11", false},
        {"11", false},
        // GTK's default when nothing sets it; "Sans" is an alias, no family.
        {"", false},
        {many_families(20000, -1), false},
        {many_families(20000, 0), false},
        {many_families(20000, 19999), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interface_font_installed(c.font_name), c.installed) << c.font_name.substr(0, 80);
}

TEST(SystemFonts, AFontNameOfManyFamiliesCostsOneLookUpOfTheWholeName) {
    for (int installed : {-1, 0, 19999}) {
        std::string name = many_families(20000, installed);
        std::vector<std::string> looked_up;
        // The callback records each name it is asked for and answers as has_font_family would.
        interface_font_installed(name, [&](const std::string& family) {
            looked_up.push_back(family);
            return has_font_family(family);
        });
        EXPECT_EQ(looked_up, std::vector<std::string>{interface_font_family(name)}) << "installed at " << installed;
    }
}

TEST(SystemFonts, ThePageLeavesOutTheFamiliesItCannotFind) {
    std::string family = an_installed_family();
    ASSERT_FALSE(family.empty()) << "no font installed";
    auto windows_font = [&](const std::string& name) { return name == "Segoe UI" || has_font_family(name); };
    struct Case {
        std::string font_name;
        FamilyLookup lookup;
        RootFontClasses classes;
    };
    // A lookup that also answers yes for "Segoe UI" clears without_windows_fonts.
    // without_interface_font is set whenever the interface family is not found.
    const Case cases[] = {
        {family + " 11", has_font_family, {.without_windows_fonts = true, .without_interface_font = false}},
        {many_families(20000, -1), has_font_family, {.without_windows_fonts = true, .without_interface_font = true}},
        {many_families(20000, 0), has_font_family, {.without_windows_fonts = true, .without_interface_font = true}},
        {many_families(20000, 19999), has_font_family,
         {.without_windows_fonts = true, .without_interface_font = true}},
        {family + " 11", windows_font, {.without_windows_fonts = false, .without_interface_font = false}},
        {"Pastorium No Such Family 11", windows_font, {.without_windows_fonts = false, .without_interface_font = true}},
    };
    for (const auto& c : cases) EXPECT_EQ(root_font_classes(c.font_name, c.lookup), c.classes) << c.font_name.substr(0, 80);
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
