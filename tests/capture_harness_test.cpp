// Whole capture scenarios through the harness process, as the page's browser
// tests drive it: another application copies, capture settles, the page asks.
#include "capture_fixture.h"
#include "harness_process.h"

namespace pastorium::capture_test {
namespace {

// The harness at a quick capture pace; `settle` keeps its meaning at any pace.
class Harness : public test_support::HarnessProcess {
public:
    Harness(const fs::path& data_dir, const fs::path& error_file)
        : HarnessProcess(data_dir, error_file, {"--poll-ms", "10", "--settle-ms", "10"}) {}
};

using Lines = std::vector<std::string>;

class CaptureHarness : public ::testing::Test {
protected:
    TempFolder temp_;
    fs::path data_dir() { return temp_.path() / "data"; }
    fs::path error_file() { return temp_.path() / "stderr.txt"; }
};

TEST_F(CaptureHarness, ATextCopyIsAnnouncedAndListed) {
    Harness harness(data_dir(), error_file());
    EXPECT_EQ(harness.request(R"({"id":1,"settle":true})"), Lines{R"({"id":1,"ok":null})"});
    EXPECT_EQ(harness.request(R"({"id":2,"pasteboard":{"types":["public.utf8-plain-text"],"strings":{"public.utf8-plain-text":"hello from Notes"},"front":"Notes"}})"),
              Lines{R"({"id":2,"ok":null})"});
    EXPECT_EQ(harness.request(R"({"id":3,"settle":true})"),
              (Lines{R"({"event":"new-item","payload":"text"})", R"({"id":3,"ok":null})"}));
    auto listed = harness.request(R"({"id":4,"cmd":"list_items","args":{"category":"text","limit":100,"offset":0}})");
    ASSERT_EQ(listed.size(), 1u);
    auto items = Json::parse(listed[0])["ok"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["preview"], "hello from Notes");
    EXPECT_EQ(items[0]["bytes"], 16);
}

TEST_F(CaptureHarness, AConcealedCopyIsSkippedAndCounted) {
    Harness harness(data_dir(), error_file());
    harness.request(R"({"id":1,"pasteboard":{"front":"Vault"}})");
    harness.request(R"({"id":2,"settle":true})");
    harness.request(R"({"id":3,"pasteboard":{"types":["public.utf8-plain-text","org.nspasteboard.ConcealedType"],"strings":{"public.utf8-plain-text":"hunter2"}}})");
    EXPECT_EQ(harness.request(R"({"id":4,"settle":true})"),
              (Lines{R"({"event":"privacy-skip","payload":1})", R"({"id":4,"ok":null})"}));
    EXPECT_EQ(harness.request(R"({"id":5,"cmd":"privacy_skip_sources"})"), Lines{R"({"id":5,"ok":[["Vault",1]]})"});
    EXPECT_EQ(harness.request(R"({"id":6,"cmd":"counts","args":{"category":"text"}})"), Lines{R"({"id":6,"ok":[0,0]})"});
}

TEST_F(CaptureHarness, ACardNumberIsRefusedAndNothingIsStored) {
    {
        Harness harness(data_dir(), error_file());
        harness.request(R"({"id":1,"settle":true})");
        harness.request(R"({"id":2,"pasteboard":{"types":["public.utf8-plain-text"],"strings":{"public.utf8-plain-text":"5555 5555 5555 4444"},"front":"Terminal"}})");
        EXPECT_EQ(harness.request(R"({"id":3,"settle":true})"),
                  (Lines{R"({"event":"guard-refused","payload":1})", R"({"id":3,"ok":null})"}));
        EXPECT_EQ(harness.request(R"({"id":4,"cmd":"guard_refused"})"), Lines{R"({"id":4,"ok":[["Terminal","card",1]]})"});
        EXPECT_EQ(harness.request(R"({"id":5,"cmd":"counts","args":{"category":"text"}})"), Lines{R"({"id":5,"ok":[0,0]})"});
    }
    // Nothing of the copy reaches standard error either.
    EXPECT_EQ(read_file(error_file()), "[build] dev=false (dev=true loads the dev server, not the embedded frontend)\n");
    for (const auto& entry : fs::recursive_directory_iterator(data_dir())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_file(entry.path()).find("5555 5555"), std::string::npos) << entry.path();
        }
    }
}

TEST_F(CaptureHarness, CopyItemPutsTheCopyBackAndItsEchoIsNotCaptured) {
    Harness harness(data_dir(), error_file());
    harness.request(R"({"id":1,"settle":true})");
    harness.request(R"({"id":2,"pasteboard":{"strings":{"public.utf8-plain-text":"first"}}})");
    harness.request(R"({"id":3,"settle":true})");
    harness.request(R"({"id":4,"pasteboard":{"data":{"public.png":"iVBORw0KGgo="},"types":["public.utf8-plain-text"],"strings":{"public.utf8-plain-text":"second"}}})");
    harness.request(R"({"id":5,"settle":true})");
    EXPECT_EQ(harness.request(R"({"id":6,"cmd":"copy_item","args":{"id":1}})"), Lines{R"({"id":6,"ok":null})"});
    EXPECT_EQ(harness.request(R"({"id":7,"settle":true})"), Lines{R"({"id":7,"ok":null})"});
    EXPECT_EQ(harness.request(R"({"id":8,"read_pasteboard":true})"),
              Lines{R"({"id":8,"ok":{"types":["public.utf8-plain-text"],"strings":{"public.utf8-plain-text":"first"},"data":{"public.utf8-plain-text":"Zmlyc3Q="}}})"});
    EXPECT_EQ(harness.request(R"({"id":9,"cmd":"counts","args":{"category":"text"}})"), Lines{R"({"id":9,"ok":[2,11]})"});
}

TEST_F(CaptureHarness, MalformedPasteboardLinesAreRefused) {
    Harness harness(data_dir(), error_file());
    // GLib's decoder would skip the stray characters; the harness refuses them.
    for (const char* wrong : {"not base64!", "Zmlyc3Q", "Zm=yc3Q=", "Zmlyc3Q=\\n", "Zg==="}) {
        EXPECT_EQ(harness.request(std::string(R"({"id":1,"pasteboard":{"data":{"public.png":")") + wrong + "\"}}}"),
                  Lines{R"({"id":1,"err":"invalid base64"})"})
            << wrong;
    }
    EXPECT_EQ(harness.request(R"({"id":2,"pasteboard":{"types":"public.png"}})"),
              Lines{R"({"id":2,"err":"types must be an array of strings"})"});
    EXPECT_EQ(harness.request(R"({"id":3,"read_pasteboard":true})"),
              Lines{R"({"id":3,"ok":{"types":[],"strings":{},"data":{}}})"});
}

}  // namespace
}  // namespace pastorium::capture_test
