/*
 * Checks a startup id before it is handed on: not empty, at most kStartupIdLimit bytes, printable
 * ASCII only.
 */
#include "platform/linux/startup_id.h"

#include <algorithm>

namespace pastorium::platform::linux_shell {

bool usable_startup_id(std::string_view id) {
    if (id.empty() || id.size() > kStartupIdLimit) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace pastorium::platform::linux_shell
