#include "commands/messages.h"

#include <nlohmann/json.hpp>

namespace pastorium {
extern const std::string_view kEnglishCatalogue;
}

namespace pastorium::commands {

std::string translate(std::string_view key) {
    auto catalogue = nlohmann::json::parse(kEnglishCatalogue, nullptr, false);
    if (catalogue.is_object()) {
        auto it = catalogue.find(std::string(key));
        if (it != catalogue.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(key);
}

}  // namespace pastorium::commands
