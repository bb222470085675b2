// The store's review page, opened through the desktop's opener.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "desktop/rating.h"

namespace pastorium::app_test {
namespace {

// A stand-in for the desktop's opener that notes its arguments.
class StoreReview : public AppTest {
protected:
    // Each test runs as a store build with an empty bin folder ready. PATH is saved so a test can
    // point it at bin alone.
    void SetUp() override {
        start_ok();
        desktop::set_store_build_answer_for_tests(true);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        bin_ = temp_.path() / "bin";
        fs::create_directories(bin_);
    }
    void TearDown() override {
        // PATH is restored and the store-build answer cleared, so the replaced opener and the
        // forced answer stay inside this test.
        setenv("PATH", saved_path_.c_str(), 1);
        desktop::set_store_build_answer_for_tests(std::nullopt);
        AppTest::TearDown();
    }
    std::string saved_path_;
    fs::path bin_;
};

TEST_F(StoreReview, OpensTheWriteReviewPageWithoutWaiting) {
    auto noted = temp_.path() / "opened";
    // The script writes its arguments to a .part file and then renames it, so the test never reads
    // a half-written file.
    write_file(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > '" + noted.string() + ".part'\n/bin/mv '" +
                                      noted.string() + ".part' '" + noted.string() + "'\n");
    ::chmod((bin_ / "xdg-open").c_str(), 0755);
    setenv("PATH", bin_.c_str(), 1);
    // The command returns null before the opener has run. The loop polls up to 500 × 10 ms, five
    // seconds, for the noted file.
    EXPECT_TRUE(ok("open_store_review").is_null());
    for (int i = 0; i < 500 && !fs::exists(noted); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string opened = read_file(noted);
    EXPECT_TRUE(opened.starts_with("https://")) << opened;
    EXPECT_TRUE(opened.ends_with("?action=write-review")) << opened;
}

TEST_F(StoreReview, AnOpenerThatCannotStartFailsWithTheSystemsText) {
    // With PATH holding only the empty bin, no xdg-open is found. The system's error text is
    // passed in vars.error of the i18n rejection.
    setenv("PATH", bin_.c_str(), 1);  // empty: no opener anywhere
    EXPECT_EQ(rejected("open_store_review"),
              R"(i18n:{"key":"error.rate.wouldNotOpen","vars":{"error":"No such file or directory"}})");
}

}  // namespace
}  // namespace pastorium::app_test
