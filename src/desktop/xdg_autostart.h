#pragma once
// The start-at-login service outside a sandbox: a freedesktop autostart entry
// under $XDG_CONFIG_HOME/autostart that starts the running program at login.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace pastorium::desktop {

// Registered by run as the "autostart" service; found by type.
struct AutostartPlugin {
    // The running program's absolute path, the entry's Exec.
    std::filesystem::path program;
    // Arguments given to the program at login (none).
    std::vector<std::string> launch_args;
    // The entry's file name: the bundle identifier with ".desktop".
    std::string entry_file_name;
};

// $XDG_CONFIG_HOME/autostart/<entry> (~/.config when unset, empty or relative).
Result<std::filesystem::path> autostart_entry_path(const AutostartPlugin& plugin);

// One Exec argument quoted as the desktop-entry rules ask, then escaped as a string value.
std::string quote_exec_argument(std::string_view argument);

// The whole entry, or why the program's path cannot be written into one.
Result<std::string> autostart_entry_text(const AutostartPlugin& plugin);

// The largest entry that is read.
inline constexpr std::size_t kAutostartEntryLimit = 64 * 1024;

// Our entry starts this program at login: its Exec's program is `program`
// (the same path, or the same file through a link or PATH), and it has neither
// Hidden=true, nor X-GNOME-Autostart-enabled=false, nor a TryExec that names no
// installed program. Any other entry, and none (nor its folder), is off; an
// entry that is not a regular file, is larger than the limit, cannot be read
// or is no key file answers why.
Result<bool> autostart_is_enabled(const AutostartPlugin& plugin);
// Writes the entry in one step (temporary file, rename), over whatever entry
// was there.
Result<void> autostart_enable(const AutostartPlugin& plugin);
// Removes the entry; no entry is already off.
Result<void> autostart_disable(const AutostartPlugin& plugin);

}  // namespace pastorium::desktop
