#pragma once
// Pause and the status bar on the in-memory shell and status bar, with the real
// setup, dispatcher and capture pass; the pause timer's second is 1 ms.
#include <algorithm>
#include <limits>
#include <thread>

#include "capture_fixture.h"

namespace pastorium::capture_test {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();

class PauseTest : public CaptureTest {
protected:
    void SetUp() override {
        clock::set_fixed(kNow);
        auto options = by_hand();
        auto timings = test_timings(options);
        timings.pause_timer_second = timer_second_;
        start_capture(options, timings);
    }

    std::chrono::milliseconds timer_second_{1};

    Json call_ok(const std::string& name, const std::string& args) {
        auto answer = dispatch(app_, name, args);
        EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.json;
        return answer.ok ? parse_json(answer.json) : Json();
    }
    std::int64_t set_pause(std::int64_t minutes) {
        return call_ok("set_pause", R"({"minutes":)" + std::to_string(minutes) + "}").get<std::int64_t>();
    }
    std::int64_t get_pause() { return call_ok("get_pause", "{}").get<std::int64_t>(); }

    // Waits until `count` "pause" events carry `value`, or a few seconds.
    bool wait_for_pause_events(std::int64_t value, std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto seen = payloads("pause");
            if (static_cast<std::size_t>(std::count(seen.begin(), seen.end(), Json(value))) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The timer refreshes the menu and the icon just after its event; waits for that too.
    template <class Predicate>
    bool eventually(Predicate holds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!holds()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::string pause_item() { return tray().item_text("pause").value_or("<none>"); }
    platform::MemoryWindow& main_window() { return static_cast<platform::MemoryWindow&>(*app_->window("main")); }
};

}  // namespace pastorium::capture_test
