#include "commands/messages.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace pastorium {
extern const std::string_view kEnglishCatalogue;
}

namespace pastorium::commands {

std::atomic<bool> page_reached{false};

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

std::string translate(std::string_view key) {
    auto catalogue = nlohmann::json::parse(kEnglishCatalogue, nullptr, false);
    if (catalogue.is_object()) {
        auto it = catalogue.find(std::string(key));
        if (it != catalogue.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(key);
}

}  // namespace pastorium::commands
