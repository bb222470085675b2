#pragma once
// The English text of the page's message keys, for the native side's own use.
#include <string>
#include <string_view>

namespace pastorium::commands {

// The English text of a key from the built-in catalogue, or the key itself.
std::string translate(std::string_view key);

}  // namespace pastorium::commands
