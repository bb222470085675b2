#include "platform/data_dir.h"

#include <cstdlib>

namespace pastorium::platform {

Result<std::filesystem::path> user_app_data_dir(std::string_view bundle_identifier) {
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored by the standard.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/')
        return std::filesystem::path(data_home) / bundle_identifier;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return make_error("unknown data directory: neither XDG_DATA_HOME nor HOME is set");
    return std::filesystem::path(home) / ".local" / "share" / bundle_identifier;
}

}  // namespace pastorium::platform
