#pragma once
// Messages born on the native side travel to the page as message keys, which
// the page translates: "i18n:" followed by {"key": ..., "vars": {...}}.
#include <atomic>
#include <string>
#include <string_view>

#include "common/i18n_error.h"

namespace pastorium::commands {

using ::pastorium::make_i18n_error;
using ::pastorium::MessageVariables;

// The English text of a key from the built-in catalogue, or the key itself.
std::string translate(std::string_view key);

inline constexpr const char* kAppVersion = "0.3.6";
inline constexpr const char* kHostPlatform = "macos";

// Set by host_platform, which the page calls at start.
extern std::atomic<bool> page_reached;

}  // namespace pastorium::commands
