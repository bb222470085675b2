/*
 * Checks the in-memory drag session. A started file drag is recorded with its window label, paths
 * and drag image, and ending it runs the end callback once. A start set to fail records nothing
 * and never calls back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/memory_drag.h"

namespace pastorium::platform {
namespace {

TEST(MemoryDragSession, RecordsRequestsAndEndsEachSessionOnce) {
    MemoryDragSession drag;
    int ended = 0;
    ASSERT_TRUE(drag.start_file_drag("main", {"/tmp/a.png"}, {1, 2, 3}, [&] { ++ended; }).ok());
    auto drags = drag.drags();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].window_label, "main");
    EXPECT_EQ(drags[0].paths, std::vector<std::string>{"/tmp/a.png"});
    EXPECT_EQ(drags[0].drag_image, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(drags[0].ended);
    // Only the first end of a recorded session returns true, and an index with no session returns
    // false. The counter shows the callback ran exactly once.
    EXPECT_TRUE(drag.end_session(0));
    EXPECT_FALSE(drag.end_session(0));
    EXPECT_FALSE(drag.end_session(1));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(drag.drags()[0].ended);
}

TEST(MemoryDragSession, AFailedStartRecordsNothing) {
    MemoryDragSession drag;
    drag.fail_starts_with("window has no native view");
    bool called = false;
    auto started = drag.start_file_drag("main", {"/x"}, {}, [&] { called = true; });
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "window has no native view");
    EXPECT_TRUE(drag.drags().empty());
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pastorium::platform
