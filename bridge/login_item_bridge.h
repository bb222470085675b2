#pragma once
// The login-item bridge: start at login for a sandboxed program, through the
// desktop's Background portal.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The login-item codes the two functions answer.
enum {
    PASTORIUM_LOGIN_ITEM_OFF = 0,
    PASTORIUM_LOGIN_ITEM_ON = 1,
    PASTORIUM_LOGIN_ITEM_REFUSED = 2,
    PASTORIUM_LOGIN_ITEM_NOT_FOUND = 3,
    PASTORIUM_LOGIN_ITEM_UNKNOWN = -2
};

// The state of the last granted request: off (also when none was granted) or on.
int32_t pastorium_login_item_status(void);

// Asks the portal to switch start at login on (non-zero) or off (0): on, off,
// refused by the user, not found (no portal) or unknown (anything else).
int32_t pastorium_login_item_set(int32_t on);

// As pastorium_login_item_set, with the command line the desktop runs at login
// (a NULL-ended list; NULL for the desktop's own default).
int32_t pastorium_login_item_set_command(int32_t on, const char* const* command);

#ifdef __cplusplus
}
#endif
