#pragma once
// The English text of the page's message keys, for the native side's own use.
#include <string>
#include <string_view>

namespace pastorium::commands {

// The English text of a key from the built-in catalogue, or the key itself.
// Like the page on Linux, it takes the key's ".linux" text where there is one:
// "x.linux" for a platform-variant "x.mac" or "x.windows", else "<key>.linux".
std::string translate(std::string_view key);

}  // namespace pastorium::commands
