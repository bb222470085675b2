/*
 * Checks the in-memory workspace: which process is in front and its name, activation observers
 * that read the workspace from their callback, and ended or never-launched processes that cannot
 * be activated while each request is still logged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/memory/memory_workspace.h"

namespace pastorium::platform {
namespace {

TEST(MemoryWorkspace, TracksTheFrontApplication) {
    MemoryWorkspace workspace;
    EXPECT_EQ(workspace.frontmost_pid(), std::nullopt);
    EXPECT_EQ(workspace.frontmost_app_name(), std::nullopt);
    workspace.launch(100, "Ledger Pad");
    workspace.launch(200, std::nullopt);
    workspace.bring_to_front(100);
    EXPECT_EQ(workspace.frontmost_pid(), 100);
    EXPECT_EQ(workspace.frontmost_app_name(), "Ledger Pad");
    workspace.bring_to_front(200);
    EXPECT_EQ(workspace.frontmost_pid(), 200);
    EXPECT_EQ(workspace.frontmost_app_name(), std::nullopt);  // in front, but nameless
    workspace.clear_front();
    EXPECT_EQ(workspace.frontmost_pid(), std::nullopt);
}

// The observer runs after the front pid has changed, so it sees 100 and then 200.
TEST(MemoryWorkspace, ActivationObserversRunOnEveryActivationAndMayCallBack) {
    MemoryWorkspace workspace;
    workspace.launch(100, "A");
    workspace.launch(200, "B");
    std::vector<std::int32_t> seen;
    workspace.add_activation_observer([&] { seen.push_back(workspace.frontmost_pid().value_or(0)); });
    workspace.bring_to_front(100);
    EXPECT_TRUE(workspace.activate(200));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{100, 200}));
}

// A pid that was never launched counts as ended, just like a terminated one.
TEST(MemoryWorkspace, EndedProcessesCannotBeActivated) {
    MemoryWorkspace workspace;
    workspace.launch(100, "A");
    workspace.bring_to_front(100);
    EXPECT_FALSE(workspace.has_ended(100));
    EXPECT_TRUE(workspace.has_ended(999));
    workspace.terminate(100);
    EXPECT_TRUE(workspace.has_ended(100));
    EXPECT_EQ(workspace.frontmost_pid(), std::nullopt);
    EXPECT_FALSE(workspace.activate(100));
    EXPECT_FALSE(workspace.activate(999));
    EXPECT_EQ(workspace.activation_requests(), (std::vector<std::int32_t>{100, 999}));
}

}  // namespace
}  // namespace pastorium::platform
