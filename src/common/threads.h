#pragma once
// Starting the program's own detached threads. A thread that cannot be
// started leaves the program without a part it relies on, so it stops.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace pastorium {

template <class Body, class... Arguments>
void spawn_detached_or_abort(Body body, Arguments... arguments) {
    try {
        std::thread(std::move(body), std::move(arguments)...).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace pastorium
