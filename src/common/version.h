#pragma once
// The program's version. The project() line of CMakeLists.txt is its one
// source; the build passes it in, and a test holds web/package.json to it.
#include <string_view>

namespace pastorium::version {

inline constexpr std::string_view kText = PASTORIUM_VERSION;
inline constexpr int kMajor = PASTORIUM_VERSION_MAJOR;
inline constexpr int kMinor = PASTORIUM_VERSION_MINOR;
inline constexpr int kPatch = PASTORIUM_VERSION_PATCH;

}  // namespace pastorium::version
