// What the program tells the page about itself, and the mark of the page's start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_fixture.h"
#include "commands/page_state.h"
#include "common/version.h"

namespace pastorium::app_test {
namespace {

TEST_F(Dispatch, VersionAndPlatform) {
    EXPECT_EQ(ok("app_version"), version::kText);
    EXPECT_EQ(call("app_version").json, "\"" + std::string(version::kText) + "\"");
    // Nobody waits for the page: nothing to mark, and the answer is the same.
    EXPECT_EQ(ok("host_platform"), "linux");
    EXPECT_FALSE(commands::page_reached(*app_));

    auto page = std::make_shared<commands::PageStart>();
    app_->states().manage(page);
    EXPECT_FALSE(commands::page_reached(*app_));
    EXPECT_EQ(ok("host_platform", "{\"ignored\":1}"), "linux");
    EXPECT_TRUE(page->reached.load());
    EXPECT_TRUE(commands::page_reached(*app_));
    // Another shell's page has not come.
    platform::MemoryApp other(data_dir());
    EXPECT_FALSE(commands::page_reached(other));
}

}  // namespace
}  // namespace pastorium::app_test
