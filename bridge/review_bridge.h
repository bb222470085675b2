#pragma once
// The review bridge: asks the store to show its rating prompt.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts the store's rating prompt on the main thread and answers 1 at once.
int32_t request_store_review(void);

#ifdef __cplusplus
}
#endif
