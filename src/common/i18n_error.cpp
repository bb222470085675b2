#include "common/i18n_error.h"

#include <map>

#include <nlohmann/json.hpp>

namespace pastorium {

std::string make_i18n_error(std::string_view key, const MessageVariables& variables) {
    // std::map orders names by their bytes; assignment keeps the last of repeated names.
    std::map<std::string, std::string> sorted;
    for (const auto& [name, value] : variables) sorted[name] = value;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    for (const auto& [name, value] : sorted) vars[name] = value;
    nlohmann::ordered_json object;
    object["key"] = std::string(key);
    object["vars"] = std::move(vars);
    return "i18n:" + object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pastorium
