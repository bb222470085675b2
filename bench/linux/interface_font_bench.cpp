// The look-up a change of GTK's interface font costs the main thread: a font name
// listing 2,000 or 20,000 families of which none is installed (installed:0), the first (1)
// or the last (2).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <string>

#include "platform/linux/system_fonts.h"

namespace {

using pastorium::platform::linux_shell::interface_font_installed;

// Its values 0, 1 and 2 are the benchmark's second argument: BM_InterfaceFontLookUp casts
// state.range(1) straight to this type, so the order must stay none, first, last.
enum Installed { kNone, kFirst, kLast };

// Asks fontconfig for the family of every font, since an empty pattern matches all, and takes the
// first one listed; with no fonts at all it aborts rather than time a look-up that can never
// succeed.
std::string an_installed_family() {
    FcPattern* any = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, any, fields);
    FcChar8* name = nullptr;
    std::string family;
    if (fonts && fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<const char*>(name);
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(any);
    if (family.empty()) std::abort();
    return family;
}

// For example, 3 families with kLast gives "Pastorium No Such Family 0, Pastorium No Such Family
// 1, <installed> 11", where the trailing " 11" is the size.
std::string font_name(int families, Installed installed) {
    std::string name;
    for (int i = 0; i < families; ++i) {
        if (i) name += ", ";
        bool real = (installed == kFirst && i == 0) || (installed == kLast && i == families - 1);
        name += real ? an_installed_family() : "Pastorium No Such Family " + std::to_string(i);
    }
    return name + " 11";
}

void BM_InterfaceFontLookUp(benchmark::State& state) {
    std::string name = font_name(static_cast<int>(state.range(0)), static_cast<Installed>(state.range(1)));
    FcInit();
    for (auto _ : state) benchmark::DoNotOptimize(interface_font_installed(name));
}
// Six runs: each of the two list lengths with each of the three cases.
BENCHMARK(BM_InterfaceFontLookUp)
    ->ArgNames({"families", "installed"})
    ->ArgsProduct({{2000, 20000}, {kNone, kFirst, kLast}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
