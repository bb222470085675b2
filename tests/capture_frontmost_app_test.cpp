#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "capture_fixture.h"

namespace pastorium::capture_test {
namespace {

// The front application at start is recorded before any activation.
TEST(TrackFrontmostApp, RecordsTheApplicationInFrontAtStart) {
    TempFolder temp;
    auto app = std::make_shared<platform::MemoryApp>(temp.path());
    auto platform = platform::register_memory_platform(*app);
    platform.workspace->launch(321, "Finder");
    platform.workspace->bring_to_front(321);
    app::StartServices services;
    services.write_diagnostic = [](std::string_view) {};
    app::capture_start_services(services, by_hand());
    ASSERT_TRUE(app::setup_app(app, services).ok());
    EXPECT_EQ(app->state<capture::CaptureState>()->previous_app_pid.load(), 321);
}

}  // namespace
}  // namespace pastorium::capture_test
