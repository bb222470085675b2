#pragma once
// The store's side of the rating prompt: the native request and the store's
// page for writing a review.
#include <string>

#include "common/result.h"

namespace pastorium::desktop {

// The program's page in the store, on which the user writes a review.
inline constexpr const char* kStoreReviewAddress = "https://store.orrinvaleworks.com/pastorium?action=write-review";
// What opens an address in the user's default handler.
inline constexpr const char* kOpenCommand = "xdg-open";

// Asks the review bridge for the prompt: "requested", or a failure text.
Result<std::string> request_review_task();

// Fails with "error.rate.notStore" outside a store build, or
// "error.rate.wouldNotOpen" when the opener cannot be started; does not wait for it.
Result<void> open_store_review();

}  // namespace pastorium::desktop
