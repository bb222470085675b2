#pragma once
// The interface-language preference.
#include <string>

#include "common/guarded.h"
#include "store/sqlite.h"

namespace pastorium::commands {

// "system", "en", "ar", "es" or "fr"; anything unreadable reads as "system".
std::string get_ui_language(Guarded<store::Connection>& db);
Result<void> set_ui_language(Guarded<store::Connection>& db, const std::string& choice);

}  // namespace pastorium::commands
