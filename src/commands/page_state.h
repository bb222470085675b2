#pragma once
// What the native side tells the page about the host, and whether the page
// has started.
#include <atomic>

namespace pastorium::commands {

// The program runs on Linux; the page picks its texts by this answer.
inline constexpr const char* kHostPlatform = "linux";

// Set by host_platform, which the page calls at start.
inline std::atomic<bool> page_reached{false};

}  // namespace pastorium::commands
