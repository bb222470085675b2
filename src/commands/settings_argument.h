#pragma once
#include <set>
#include <string>

#include "commands/json_text.h"
#include "store/rules.h"

namespace pastorium::commands {

// Reads the rules of one category from an object (members in any order,
// limits optional) or from an array of exactly five values.
Result<store::CategorySettings> decode_category_settings(const Json& value,
                                                         const std::set<std::string>& repeated_members = {});

}  // namespace pastorium::commands
