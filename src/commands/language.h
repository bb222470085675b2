#pragma once
// The interface-language preference.
#include <array>
#include <string>
#include <string_view>

#include "common/guarded.h"
#include "store/sqlite.h"

namespace pastorium::commands {

// The interface languages, in the page's menu order; the page's own list
// (web/src/shared_with_native.json) is held to this one by a test.
inline constexpr std::array<std::string_view, 4> kInterfaceLanguages = {"en", "ar", "es", "fr"};

// "system" or one of kInterfaceLanguages; anything unreadable reads as "system".
std::string get_ui_language(Guarded<store::Connection>& db);
Result<void> set_ui_language(Guarded<store::Connection>& db, const std::string& choice);

}  // namespace pastorium::commands
