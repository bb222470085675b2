#pragma once
// Start at login: the state read and switched through one of two routes, the
// answer the page gets, and the start-up probe that reports on both.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/app_handle.h"

namespace pastorium::desktop {

// Start-at-login state codes.
inline constexpr int kLoginOff = 0;
inline constexpr int kLoginOn = 1;
inline constexpr int kLoginBlockedByUser = 2;
inline constexpr int kLoginBlockedByPolicy = 3;

// The login-item bridge is taken inside a sandbox: APP_SANDBOX_CONTAINER_ID
// or Flatpak's FLATPAK_ID exists (an empty value included).
bool login_bridge_route();

// A bridge code as a state code, or the message-key text that explains it.
Result<int> map_login_item_status(std::int32_t bridge_code);

Result<int> autostart_status(platform::AppHandle& app);
Result<int> set_autostart_enabled(platform::AppHandle& app, bool on);

// {"state":...,"note":...,"locked":...} of a state code.
std::string autostart_status_json(int code);

// The probe's text for one result.
std::string login_status_label(const Result<int>& result);

struct ProbeTiming {
    std::chrono::milliseconds limit{15'000};
    std::chrono::milliseconds tick{250};
};

// Waits for the page (or the limit), runs the login operations unless the
// probe's value is "page", in the order that puts back the state found (none
// when that state cannot be read), and answers the "[sandbox-probe] " line.
std::string sandbox_probe_line(platform::AppHandle& app, const std::atomic<bool>& page_reached,
                               ProbeTiming timing = {});

}  // namespace pastorium::desktop
