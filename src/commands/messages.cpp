/*
 * Looks up the English text of a message key in the built-in catalogue and prefers the key's Linux
 * variant, as the page does on this host.
 */
#include "commands/messages.h"

#include <nlohmann/json.hpp>

#include "commands/page_state.h"

namespace pastorium {
extern const std::string_view kEnglishCatalogue;
}

namespace pastorium::commands {
namespace {

// translate takes the Linux texts because the program tells the page it runs there.
static_assert(std::string_view(kHostPlatform) == "linux");

// Only string members count, so a key that holds an object or a number is treated as absent.
const nlohmann::json* text_of(const nlohmann::json& catalogue, const std::string& key) {
    auto it = catalogue.find(key);
    return it != catalogue.end() && it->is_string() ? &*it : nullptr;
}

// For example, "a.mac" or "a.windows" become "a.linux" when that key holds a string. Otherwise the
// key becomes "<key>.linux" if that exists, and failing both it stays unchanged.
std::string linux_key(const nlohmann::json& catalogue, std::string_view key) {
    for (std::string_view ending : {std::string_view(".mac"), std::string_view(".windows")}) {
        // The size check keeps a key that is only ".mac" from turning into the bare ".linux".
        if (key.size() > ending.size() && key.ends_with(ending)) {
            std::string sibling = std::string(key.substr(0, key.size() - ending.size())) + ".linux";
            if (text_of(catalogue, sibling)) return sibling;
        }
    }
    std::string own = std::string(key) + ".linux";
    return text_of(catalogue, own) ? own : std::string(key);
}

}  // namespace

std::string translate(std::string_view key) {
    // The catalogue is parsed on each call without exceptions. A text that is not a JSON object
    // falls back to the key itself.
    auto catalogue = nlohmann::json::parse(kEnglishCatalogue, nullptr, false);
    if (catalogue.is_object())
        if (auto* text = text_of(catalogue, linux_key(catalogue, key))) return text->get<std::string>();
    return std::string(key);
}

}  // namespace pastorium::commands
