#pragma once
// What the native side tells the page about the host, and whether the page
// has started.
#include <atomic>

#include "platform/app_handle.h"

namespace pastorium::commands {

// The program runs on Linux; the page picks its texts by this answer.
inline constexpr const char* kHostPlatform = "linux";

// Marked by host_platform, which the page calls at start. Registered with the
// autostart service, whose sandbox probe waits for the page.
struct PageStart {
    std::atomic<bool> reached{false};
};

// Whether the shell's page has called host_platform; false where no PageStart is registered.
bool page_reached(platform::AppHandle& app);

}  // namespace pastorium::commands
