#pragma once
// How long transfer and pause wait: one record with one set of defaults,
// registered by setup for the run. Tests and the harness shorten it.
#include <chrono>

namespace pastorium {

struct Timings {
    // A drag's temporary picture file is removed this long after the drag ends.
    std::chrono::milliseconds drag_file_lifetime{20000};
    // The pause after each sample copy, longer than capture's tick and settling.
    std::chrono::milliseconds sample_pause{600};
    // One second of the timer that ends a timed pause.
    std::chrono::milliseconds pause_timer_second{1000};
};

// The run's record, or the defaults where setup has not registered one.
template <class App>
Timings timings_of(const App& app) {
    auto registered = app.template state<Timings>();
    return registered ? *registered : Timings{};
}

}  // namespace pastorium
