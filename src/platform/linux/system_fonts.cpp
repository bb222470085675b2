/*
 * Tells which font families fontconfig lists as installed and, from GTK's interface font name,
 * which of the page's root fonts cannot be found. It then writes a script that sets two classes on
 * the document's root to match. Look-ups go through a FamilyLookup, which defaults to
 * has_font_family.
 */
#include "platform/linux/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include "common/threads.h"

namespace pastorium::platform::linux_shell {

bool has_font_family(const std::string& family) {
    if (family.empty()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Only the family field is listed; only the number of fonts found matters.
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing matches the pattern's family against each font's own: no substitution.
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    // A null list counts as no font found.
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return found;
}

std::string interface_font_name() {
    gchar* font_name = nullptr;
    // g_object_get hands back a copy, freed below, or null when the setting is unset.
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &font_name, nullptr);
    std::string name = font_name ? font_name : "";
    g_free(font_name);
    return name;
}

std::string interface_font_family(const std::string& font_name) {
    // As WebKitGTK's system settings give its system font: the size is what follows the last space.
    if (font_name.empty()) return "Sans";
    // "Cantarell 11" has its last space at 9, giving "Cantarell"; a name with no space is taken
    // whole.
    auto space = font_name.rfind(' ');
    return space == std::string::npos ? font_name : font_name.substr(0, space);
}

bool interface_font_installed(const std::string& font_name, const FamilyLookup& has_family) {
    return has_family(interface_font_family(font_name));
}

bool windows_fonts_installed(const FamilyLookup& has_family) {
    // Either Windows family is enough for the root's fonts to be found.
    return has_family("Segoe UI Variable") || has_family("Segoe UI");
}

RootFontClasses root_font_classes(const std::string& interface_font_name, const FamilyLookup& has_family) {
    return {.without_windows_fonts = !windows_fonts_installed(has_family),
            .without_interface_font = !interface_font_installed(interface_font_name, has_family)};
}

std::string root_font_classes_script(const RootFontClasses& classes) {
    // The second argument of toggle sets the class when true and removes it when false, so running
    // the script again after a font change also clears a class.
    auto toggle = [](const char* name, bool on) {
        return std::string("document.documentElement.classList.toggle('") + name + "', " + (on ? "true" : "false") +
               ");";
    };
    return toggle("without-windows-fonts", classes.without_windows_fonts) +
           toggle("without-interface-font", classes.without_interface_font);
}

void load_font_config_in_background() {
    // No thread to spare: the first question loads it instead.
    (void)spawn_detached([] { FcInit(); });
}

}  // namespace pastorium::platform::linux_shell
