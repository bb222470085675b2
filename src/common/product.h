#pragma once
// The product's name and bundle identifier. The project() line and
// PASTORIUM_BUNDLE_IDENTIFIER of CMakeLists.txt are their one source; the build
// passes them in, as it does the version, and also names the desktop entry and
// its icon with them.
#include <string_view>

namespace pastorium::product {

inline constexpr std::string_view kName = PASTORIUM_PRODUCT_NAME;
inline constexpr std::string_view kBundleIdentifier = PASTORIUM_BUNDLE_IDENTIFIER;

}  // namespace pastorium::product
