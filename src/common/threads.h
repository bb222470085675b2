#pragma once
// Starting the program's own detached threads.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "common/result.h"

namespace pastorium {

// The system's reason when no thread can be started (no memory for its stack, the limit on
// processes reached).
template <class Body, class... Arguments>
Result<void> spawn_detached(Body body, Arguments... arguments) {
    try {
        std::thread(std::move(body), std::move(arguments)...).detach();
        return success();
    } catch (const std::system_error& failure) {
        return make_error(failure.what());
    }
}

// For a thread without which the program lacks a part it relies on: it stops.
template <class Body, class... Arguments>
void spawn_detached_or_abort(Body body, Arguments... arguments) {
    if (spawn_detached(std::move(body), std::move(arguments)...)) return;
    std::fputs("failed to spawn thread\n", stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace pastorium
