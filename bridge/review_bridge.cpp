#include "review_bridge.h"

// Linux has no store and so no rating prompt to present: the request is
// accepted and nothing is shown. is_store_build answers false here, so the
// program only reaches this in tests.
extern "C" int32_t request_store_review(void) { return 1; }
