// The watch loop and the worker on their own threads: the application
// recorded for a change, bursts collapsed into one pass, and capture running
// alongside the commands that read and change the guard's state.
#include <thread>

#include "capture_fixture.h"

namespace pastorium::capture_test {
namespace {

class CaptureThreads : public CaptureTest {};

TEST_F(CaptureThreads, ACopyIsStoredAndAnnouncedWithoutHelp) {
    start_capture(fast_threads());
    copy_text("from another application");
    settle();
    EXPECT_EQ(payloads("new-item"), std::vector<Json>{Json("text")});
    auto listed = ok("list_items", R"({"category":"text","limit":100,"offset":0})");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["preview"], "from another application");
}

TEST_F(CaptureThreads, ABurstWithinTheSettleGivesOnePassOfTheLatestContent) {
    auto options = fast_threads();
    options.settle = std::chrono::milliseconds(300);
    start_capture(options);
    copy_text("first draft");
    copy_text("second draft");
    copy_text("final");
    settle();
    EXPECT_EQ(rows("SELECT preview FROM items"), (std::vector<std::vector<std::string>>{{"final"}}));
}

TEST_F(CaptureThreads, AChangeBeforeTheWatchStartedIsNeverCaptured) {
    replace_shell();
    platform_ = platform::register_memory_platform(*app_);
    platform_.pasteboard->replace_contents({{"public.utf8-plain-text", bytes_of("before start")}});
    auto services = quiet_services();
    app::capture_start_services(services, fast_threads());
    ASSERT_TRUE(app::setup_app(app_, services).ok());
    settle();
    EXPECT_EQ(item_count(), 0);
}

// The skip goes to the application sampled at the tick before the change.
TEST_F(CaptureThreads, ASkipIsCreditedToTheApplicationInFrontBeforeTheChange) {
    start_capture(fast_threads());
    front("Notes");
    settle();
    front("Password Vault");
    copy_text("hunter2", {"org.nspasteboard.ConcealedType"});
    settle();
    EXPECT_EQ(call("privacy_skip_sources").json, R"([["Notes",1]])");
    // A refusal goes to the application in front when the worker handles it.
    copy_text("4242 4242 4242 4242");
    settle();
    EXPECT_EQ(call("guard_refused").json, R"([["Password Vault","card",1]])");
}

TEST_F(CaptureThreads, TheEchoOfCopyItemIsNotCapturedAgain) {
    start_capture(fast_threads());
    copy_text("older");
    settle();
    copy_text("newer");
    settle();
    ok("copy_item", R"({"id":1})");
    settle();
    EXPECT_EQ(item_count(), 2);
    EXPECT_EQ(pasteboard().contents(), (std::vector<platform::PasteboardEntry>{{"public.utf8-plain-text", bytes_of("older")}}));
    copy_text("newest");
    settle();
    EXPECT_EQ(item_count(), 3);
}

// Capture and the guard commands at once: no count is lost, and the
// never-capture list's read-modify-write never drops a name.
TEST_F(CaptureThreads, TalliesAndTheNeverCaptureListStayRightUnderConcurrentUse) {
    start_capture(fast_threads());
    constexpr int kRounds = 30;
    constexpr int kEditors = 4;
    constexpr int kNamesEach = 15;
    std::atomic<bool> copying{true};

    std::vector<std::thread> threads;
    for (int editor = 0; editor < kEditors; ++editor) {
        threads.emplace_back([&, editor] {
            for (int i = 0; i < kNamesEach; ++i) {
                std::string name = "App " + std::to_string(editor) + "-" + std::to_string(i);
                auto added = dispatch(app_, "set_never_capture", R"({"appName":")" + name + R"(","never":true})");
                EXPECT_TRUE(added.ok) << added.json;
                // A name added and removed again leaves no trace.
                auto removed = dispatch(app_, "set_never_capture", R"({"appName":"temp )" + name + R"(","never":true})");
                EXPECT_TRUE(removed.ok);
                removed = dispatch(app_, "set_never_capture", R"({"appName":"TEMP )" + name + R"(","never":false})");
                EXPECT_TRUE(removed.ok);
            }
        });
    }
    threads.emplace_back([&] {
        while (copying.load()) {
            EXPECT_TRUE(dispatch(app_, "guard_refused", "{}").ok);
            EXPECT_TRUE(dispatch(app_, "privacy_skip_sources", "{}").ok);
            EXPECT_TRUE(dispatch(app_, "privacy_skips", "{}").ok);
            EXPECT_TRUE(dispatch(app_, "guard_keep_kind", R"({"kind":"apiKey"})").ok);
            EXPECT_TRUE(dispatch(app_, "get_never_capture", "{}").ok);
        }
    });

    front("Browser");
    settle();  // the watch credits a skip to the application of the tick before
    for (int round = 0; round < kRounds; ++round) {
        copy_text("secret " + std::to_string(round), {"org.nspasteboard.ConcealedType"});
        settle();
        copy_text("4242 4242 4242 4242" + std::string(round % 2 ? " " : ""));
        settle();
        copy_text("ordinary " + std::to_string(round));
        settle();
    }
    copying = false;
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(ok("privacy_skips"), Json(kRounds));
    EXPECT_EQ(call("privacy_skip_sources").json, "[[\"Browser\"," + std::to_string(kRounds) + "]]");
    EXPECT_EQ(call("guard_refused").json, "[[\"Browser\",\"card\"," + std::to_string(kRounds) + "]]");
    EXPECT_EQ(payloads("guard-refused").back(), Json(kRounds));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items WHERE preview LIKE 'ordinary %'"), kRounds);
    auto list = ok("get_never_capture");
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEditors * kNamesEach));
    for (const auto& name : list) EXPECT_TRUE(name.get<std::string>().starts_with("App ")) << name;
}

}  // namespace
}  // namespace pastorium::capture_test
