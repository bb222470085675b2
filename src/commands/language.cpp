/*
 * Reads and writes the ui_language preference through the guarded database, accepting only
 * "system" or one of the listed language codes. Reading never fails: a poisoned lock, a failed
 * query, a missing row or an unknown stored value all read as "system".
 */
#include "commands/language.h"

#include <algorithm>

#include "store/database.h"

namespace pastorium::commands {
namespace {
bool is_language_choice(std::string_view text) {
    return text == "system" ||
           std::find(kInterfaceLanguages.begin(), kInterfaceLanguages.end(), text) != kInterfaceLanguages.end();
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
    // The choice is checked before the lock is taken, so a bad choice never touches the database;
    // "de" gives "Unknown interface language: de".
    if (!is_language_choice(choice)) return make_error("Unknown interface language: " + choice);
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    return store::write_pref(*held, "ui_language", choice);
}

}  // namespace pastorium::commands
