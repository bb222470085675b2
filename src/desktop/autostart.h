#pragma once
// Start at login: the state read and switched through one of two routes, the
// answer the page gets, and the start-up probe that reports on both.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/app_handle.h"

namespace pastorium::desktop {

// Start-at-login state codes: indexes of kLoginStates.
inline constexpr int kLoginOff = 0;
inline constexpr int kLoginOn = 1;
inline constexpr int kLoginBlockedByUser = 2;
inline constexpr int kLoginBlockedByPolicy = 3;

struct LoginStateForm {
    // The `state` the page is answered (web/src/shared_with_native.json holds the same).
    std::string_view name;
    // The message key of the note that explains a blocked state, which the page
    // cannot switch; none for a state it can.
    const char* blocked_note_key;
};
inline constexpr std::array<LoginStateForm, 4> kLoginStates = {{
    {"off", nullptr},
    {"on", nullptr},
    {"blockedByUser", "error.autostart.blockedByUser.mac"},
    {"blockedByPolicy", "error.autostart.blockedByPolicy"},
}};

// A state code, with the note of a switch the user refused.
struct LoginState {
    int code = kLoginOff;
    std::optional<std::string> refusal;
};

// The login-item bridge is taken inside a sandbox: APP_SANDBOX_CONTAINER_ID
// or Flatpak's FLATPAK_ID exists (an empty value included).
bool login_bridge_route();

// A bridge code as a state code, or the message-key text that explains it.
Result<int> map_login_item_status(std::int32_t bridge_code);

Result<int> autostart_status(platform::AppHandle& app);
// Switches and answers the state read afterwards; a refused switch answers
// that state with the refusal's note.
Result<LoginState> set_autostart_enabled(platform::AppHandle& app, bool on);

// {"state":...,"note":...,"locked":...} of a state code (an unknown code reads
// as off); a refusal's note takes the place of the state's own.
std::string autostart_status_json(const LoginState& state);

// The probe's text for one result: the state's name, or "error: " and the text.
std::string login_status_label(const Result<int>& result);

struct ProbeTiming {
    std::chrono::milliseconds limit{15'000};
    std::chrono::milliseconds tick{250};
};

// Whether the shell's page has made its first call.
using PageReached = std::function<bool(platform::AppHandle& app)>;

// Waits for the page (or the limit), runs the login operations unless the
// probe's value is "page", in the order that puts back the state found (none
// when that state cannot be read), and answers the "[sandbox-probe] " line.
std::string sandbox_probe_line(platform::AppHandle& app, const PageReached& page_reached, ProbeTiming timing = {});

}  // namespace pastorium::desktop
