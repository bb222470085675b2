#pragma once
// Whole unix seconds from the wall clock (0 before 1970), with a seam that
// tests set so retention, pause and rating logic never need to sleep.
#include <cstdint>
#include <optional>

namespace pastorium::clock {

std::int64_t now();

// Pins now() to the given time; nullopt hands it back to the wall clock.
void set_fixed(std::optional<std::int64_t> unix_seconds);

}  // namespace pastorium::clock
