#pragma once
// The login-item bridge: start at login for a sandboxed program, through the
// desktop's Background portal.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The state of the last granted request: 0 off (also when none was granted), 1 on.
int32_t pastorium_login_item_status(void);

// Asks the portal to switch start at login on (non-zero) or off (0): 1 on,
// 0 off, 2 refused by the user, 3 no portal, -2 anything else.
int32_t pastorium_login_item_set(int32_t on);

#ifdef __cplusplus
}
#endif
