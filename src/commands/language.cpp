#include "commands/language.h"

#include <algorithm>
#include <array>

#include "store/database.h"

namespace pastorium::commands {
namespace {
constexpr std::array<std::string_view, 5> kLanguageChoices = {"system", "en", "ar", "es", "fr"};

bool is_language_choice(std::string_view text) {
    return std::find(kLanguageChoices.begin(), kLanguageChoices.end(), text) != kLanguageChoices.end();
}
}  // namespace

std::string get_ui_language(Guarded<store::Connection>& db) {
    auto held = db.lock();
    if (held.poisoned()) return "system";
    auto stored = store::query_pref(*held, "ui_language");
    if (!stored || !*stored || !is_language_choice(**stored)) return "system";
    return **stored;
}

Result<void> set_ui_language(Guarded<store::Connection>& db, const std::string& choice) {
    if (!is_language_choice(choice)) return make_error("Unknown interface language: " + choice);
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    return store::write_pref(*held, "ui_language", choice);
}

}  // namespace pastorium::commands
