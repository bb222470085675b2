/*
 * Answers whole unix seconds from the wall clock, unless set_fixed has pinned a value in one
 * shared atomic; the release store pairs with now()'s acquire load, so a pin made on one thread is
 * seen on others.
 */
#include "common/clock.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace pastorium::clock {
namespace {
// The smallest int64 marks "not pinned", so pinning that exact value reads as unpinned.
constexpr std::int64_t kUnset = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> fixed_time{kUnset};
}  // namespace

std::int64_t now() {
    std::int64_t fixed = fixed_time.load(std::memory_order_acquire);
    if (fixed != kUnset) return fixed < 0 ? 0 : fixed;
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

void set_fixed(std::optional<std::int64_t> unix_seconds) {
    fixed_time.store(unix_seconds ? *unix_seconds : kUnset, std::memory_order_release);
}

}  // namespace pastorium::clock
