#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace pastorium::platform {

// $XDG_DATA_HOME (default ~/.local/share) joined with the bundle identifier.
Result<std::filesystem::path> user_app_data_dir(std::string_view bundle_identifier);

}  // namespace pastorium::platform
