#pragma once
// Messages born on the native side travel to the page as message keys, which
// the page translates: "i18n:" followed by {"key": ..., "vars": {...}}.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pastorium {

using MessageVariables = std::vector<std::pair<std::string, std::string>>;

// Variables sorted by name; of repeated names the last one wins.
std::string make_i18n_error(std::string_view key, const MessageVariables& variables = {});

}  // namespace pastorium
