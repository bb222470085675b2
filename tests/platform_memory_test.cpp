#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture/pasteboard_read.h"
#include "pasteboard_contract.h"
#include "guard/detectors.h"
#include "platform/memory/memory_drag.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_workspace.h"
#include "transfer/pasteboard_write.h"
#include "transfer/samples.h"

namespace pastorium::platform {
namespace {

// Copies the characters of text byte for byte into a vector, the form pasteboard entries keep
// their data in; no encoding is applied.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Replacing the contents stands for another application's copy: one call raises the change count
// by exactly one and offers every type in the order given, including a marker type whose data is
// empty.
TEST(MemoryPasteboard, AnotherApplicationsCopyBumpsTheCountAndOffersEveryType) {
    MemoryPasteboard pasteboard;
    std::int64_t before = pasteboard.change_count();
    pasteboard.replace_contents({{std::string(kPasteboardTypeText), bytes_of("hello")},
                                 {"org.nspasteboard.ConcealedType", {}}});
    EXPECT_EQ(pasteboard.change_count(), before + 1);
    EXPECT_EQ(pasteboard.types(), (std::vector<std::string>{"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}));
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "hello");
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypeText), bytes_of("hello"));
    // A type that was never offered reads as nullopt, not as an empty string.
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypePng), std::nullopt);
}

// Adapts MemoryPasteboard to the shared contract's subject so the same contract checks run against
// the in-memory pasteboard.
class MemorySubject : public pasteboard_contract::PasteboardSubject {
public:
    Pasteboard& pasteboard() override { return pasteboard_; }
    void another_application_copies(const std::vector<PasteboardEntry>& entries) override {
        pasteboard_.replace_contents(entries);
    }
    // Answers at once rather than waiting: replace_contents raises the count before it returns, so
    // any copy made through another_application_copies is already visible here.
    bool wait_for_change_past(std::int64_t count) override { return pasteboard_.change_count() > count; }

private:
    MemoryPasteboard pasteboard_;
};

TEST(MemoryPasteboard, KeepsThePasteboardContract) {
    MemorySubject subject;
    pasteboard_contract::check_pasteboard_contract(subject);
}

// fail_reads makes reads of one type fail with a message. take_read_failure hands that message out
// once and then clears it, reads of other types do not set it, and passing nullopt lifts the
// failure.
TEST(MemoryPasteboard, AFailingReadIsToldOnceAndOnlyForItsType) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{std::string(kPasteboardTypeText), bytes_of("t")}, {"public.png", {1}}});
    pasteboard.fail_reads(std::string(kPasteboardTypePng), "gave up");
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "t");
    // A successful read of another type leaves no failure pending.
    EXPECT_EQ(pasteboard.take_read_failure(), std::nullopt);
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypePng), std::nullopt);
    EXPECT_EQ(pasteboard.take_read_failure(), "gave up");
    EXPECT_EQ(pasteboard.take_read_failure(), std::nullopt);
    pasteboard.fail_reads(std::string(kPasteboardTypePng), std::nullopt);
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypePng), std::vector<std::uint8_t>{1});
}

// declare_type starts a write: it raises the count, drops every old type and offers only the
// declared one, which reads as nullopt until set_data fills it.
TEST(MemoryPasteboard, AWriteDeclaresOneTypeAndReplacesEverything) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.png", {1, 2}}, {"public.utf8-plain-text", bytes_of("old")}});
    std::int64_t before = pasteboard.change_count();

    pasteboard.declare_type(kPasteboardTypeTiff);
    EXPECT_GT(pasteboard.change_count(), before);
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"public.tiff"});
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypePng), std::nullopt);
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypeTiff), std::nullopt);  // declared, not yet filled

    std::vector<std::uint8_t> tiff = {0x4D, 0x4D, 0x00, 0x2A};
    EXPECT_FALSE(pasteboard.set_data(kPasteboardTypePng, tiff));  // only the declared type
    EXPECT_TRUE(pasteboard.set_data(kPasteboardTypeTiff, tiff));
    EXPECT_EQ(pasteboard.contents(), (std::vector<PasteboardEntry>{{"public.tiff", tiff}}));
}

// With refuse_writes on, set_string fails and the declared type stays without data, so contents()
// is empty. After switching it off, the same declaration can still be filled without declaring it
// again.
TEST(MemoryPasteboard, RefusedWritesLeaveTheDeclarationEmpty) {
    MemoryPasteboard pasteboard;
    pasteboard.refuse_writes(true);
    pasteboard.declare_type(kPasteboardTypeText);
    EXPECT_FALSE(pasteboard.set_string(kPasteboardTypeText, "x"));
    EXPECT_TRUE(pasteboard.contents().empty());
    pasteboard.refuse_writes(false);
    EXPECT_TRUE(pasteboard.set_string(kPasteboardTypeText, "x"));
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "x");
}

// replace_with_types offers types with no data behind them, and reading such a type gives nullopt.
TEST(MemoryPasteboard, TypesWithoutDataAreOfferedButEmpty) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_with_types({"public.file-url"});
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"public.file-url"});
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeFileUrl), std::nullopt);
}

// A writer thread runs 2000 declare-and-set rounds while the main thread samples. The count must
// never go backwards and types() must never show more than one type, so every call sees a whole
// state, never a write caught halfway.
TEST(MemoryPasteboard, ConcurrentReadersAndWritersSeeWholeStates) {
    MemoryPasteboard pasteboard;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            pasteboard.declare_type(kPasteboardTypeText);
            (void)pasteboard.set_string(kPasteboardTypeText, std::to_string(i));
        }
        stop = true;
    });
    // last starts at zero, so the first sample also checks that the count is not negative.
    std::int64_t last = 0;
    while (!stop) {
        std::int64_t count = pasteboard.change_count();
        EXPECT_GE(count, last);
        last = count;
        auto types = pasteboard.types();
        EXPECT_LE(types.size(), 1u);
    }
    // stop is set only after the last write, so after the join the checks see the finished state.
    writer.join();
    // This requires a fresh pasteboard to start at zero and each declare-and-set round to add
    // exactly one, so 2000 rounds end at 2000 with the last value written, 1999.
    EXPECT_EQ(pasteboard.change_count(), 2000);
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "1999");
}

// Fixes the positions of the markers in kPrivacyMarkerTypes; the next test indexes them the same
// way.
TEST(PasteboardTypes, MarkerTypesInOrder) {
    EXPECT_EQ(kPrivacyMarkerTypes[0], "org.nspasteboard.ConcealedType");
    EXPECT_EQ(kPrivacyMarkerTypes[1], "org.nspasteboard.TransientType");
    EXPECT_EQ(kPrivacyMarkerTypes[2], "org.nspasteboard.AutoGeneratedType");
    EXPECT_EQ(kPrivacyMarkerTypes[3], "com.apple.is-sensitive");
}

// privacy_marker_named compares a type with the markers ignoring ASCII case only and returns the
// marker's own spelling. A trailing space, a shorter prefix, a non-ASCII letter or an unrelated
// type all give nullopt.
TEST(PasteboardTypes, AMarkerIsNamedIgnoringAsciiCaseOnly) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"org.nspasteboard.ConcealedType", kPrivacyMarkerTypes[0]},
        {"ORG.NSPASTEBOARD.TRANSIENTTYPE", kPrivacyMarkerTypes[1]},
        {"org.nspasteboard.autogeneratedtype", kPrivacyMarkerTypes[2]},
        {"Com.Apple.Is-Sensitive", kPrivacyMarkerTypes[3]},
        {"org.nspasteboard.ConcealedType ", std::nullopt},
        {"org.nspasteboard.Concealed", std::nullopt},
        {"com.apple.\xC4\xB0s-sensitive", std::nullopt},  // a dotted capital I is no ASCII letter
        {"public.utf8-plain-text", std::nullopt},
    };
    // Streaming type into the failure message shows which case failed.
    for (const auto& [type, marker] : cases) EXPECT_EQ(privacy_marker_named(type), marker) << type;
}

// launch registers a process, with or without a name, without bringing it forward.
// frontmost_app_name follows whichever pid is in front, and it is nullopt both when nothing is in
// front and when the front process has no name.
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

// The observer reads the workspace from inside its callback, so it must run after the front pid
// has changed. Both bring_to_front and a successful activate count as activations, giving 100 then
// 200.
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

// has_ended is true both for a terminated pid and for one never launched. Terminating the front
// process clears the front, and activate fails for both pids, yet every request is still logged in
// order.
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

// Each start_file_drag records the window label, paths and drag image. end_session by index runs
// the end callback and marks the record only the first time, and an index with no drag returns
// false.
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
    EXPECT_TRUE(drag.end_session(0));
    EXPECT_FALSE(drag.end_session(0));
    EXPECT_FALSE(drag.end_session(1));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(drag.drags()[0].ended);
}

// fail_starts_with makes start_file_drag report that error; a failed start records no drag and
// never calls the end callback.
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

// --- writing copies and the samples through the pasteboard ----------------

namespace pastorium::transfer {
namespace {

using platform::MemoryPasteboard;
using platform::PasteboardEntry;

// The same byte copy as bytes_of, for this namespace.
std::vector<std::uint8_t> b(std::string_view text) { return {text.begin(), text.end()}; }

// Each case starts from a pasteboard holding two old types and must end with exactly one entry.
// Text is written as its bytes unchanged, each image under the type the test expects for its
// bytes, and files as one file URL for the first path only, with the space percent-encoded; the
// second path is not written.
TEST(WritePasteboardItem, DeclaresExactlyOneTypePerContent) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 7};
    std::vector<std::uint8_t> tiff = {0x49, 0x49, 0x2A, 0x00, 7, 7, 7, 7};
    struct Case {
        content::ClipContent content;
        PasteboardEntry expected;
    };
    for (const auto& c : {Case{content::Text{" line\n"}, {"public.utf8-plain-text", b(" line\n")}},
                          Case{content::Image{png}, {"public.png", png}}, Case{content::Image{tiff}, {"public.tiff", tiff}},
                          Case{content::Files{{"/Users/me/a b.txt", "/second"}},
                               {"public.file-url", b("file:///Users/me/a%20b.txt")}}}) {
        MemoryPasteboard pasteboard;
        pasteboard.replace_contents({{"public.rtf", b("old")}, {"public.utf8-plain-text", b("old")}});
        EXPECT_TRUE(write_pasteboard_item(pasteboard, c.content));
        EXPECT_EQ(pasteboard.contents(), std::vector<PasteboardEntry>{c.expected});
        EXPECT_EQ(pasteboard.types(), std::vector<std::string>{c.expected.type});
    }
}

// Content with no writable form must fail before anything is declared, so the count and the old
// text stay as they were. The cases are image bytes of neither accepted kind, two bytes too short
// to recognise, and a file list with no paths.
TEST(WritePasteboardItem, WhatCannotBeWrittenLeavesThePasteboardAlone) {
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
    std::vector<std::uint8_t> dib(40, 0);
    dib[0] = 40;
    for (const content::ClipContent& content :
         {content::ClipContent(content::Image{jpeg}), content::ClipContent(content::Image{dib}),
          content::ClipContent(content::Image{{1, 2}}), content::ClipContent(content::Files{{}})}) {
        MemoryPasteboard pasteboard;
        pasteboard.replace_contents({{"public.utf8-plain-text", b("keep")}});
        std::int64_t count = pasteboard.change_count();
        EXPECT_FALSE(write_pasteboard_item(pasteboard, content));
        EXPECT_EQ(pasteboard.change_count(), count);
        EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), "keep");
    }
}

// Unlike the cases above, a path that yields no file URL is found only after the write has begun.
// The old contents are then gone and nothing replaces them; an empty path and a relative path both
// take this route.
TEST(WritePasteboardItem, APathWithNoFileUrlFailsAfterEmptyingThePasteboard) {
    for (const char* path : {"", "relative/path.txt"}) {
        MemoryPasteboard pasteboard;
        pasteboard.replace_contents({{"public.utf8-plain-text", b("old")}});
        EXPECT_FALSE(write_pasteboard_item(pasteboard, content::Files{{path}}));
        EXPECT_TRUE(pasteboard.contents().empty());
    }
}

// A refusal by the pasteboard shows up as false from write_pasteboard_item.
TEST(WritePasteboardItem, ASystemRefusalIsReported) {
    MemoryPasteboard pasteboard;
    pasteboard.refuse_writes(true);
    EXPECT_FALSE(write_pasteboard_item(pasteboard, content::Text{"x"}));
}

// A round trip through capture::read_clip_content must give back equal content with an equal hash.
// The cases are non-ASCII text and a path whose spaces, hash sign, literal %20 and accented
// letters the file URL must encode and decode exactly.
TEST(WritePasteboardItem, WhatIsWrittenReadsBackAsTheSameContent) {
    for (const content::ClipContent& content :
         {content::ClipContent(content::Text{"caf\xC3\xA9"}),
          content::ClipContent(content::Files{{"/tmp/dir with space/#1 %20 r\xC3\xA9sum\xC3\xA9.txt"}})}) {
        MemoryPasteboard pasteboard;
        ASSERT_TRUE(write_pasteboard_item(pasteboard, content));
        auto read = capture::read_clip_content(pasteboard.types(), pasteboard);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, content);
        EXPECT_EQ(content::content_hash(*read), content::content_hash(content));
    }
}

// Pins the sample texts' lengths and checks that make_samples gives five copies whose categories
// come in the order text, image, link, file, text. The guard must flag the last sample as a card,
// while the link sample checked with true as the second argument is not flagged.
TEST(Samples, FiveCopiesLandingInEachTabAndTheGuard) {
    EXPECT_EQ(kSampleNoteText.size(), 222u);
    EXPECT_EQ(kSampleNoteText.back(), '\n');
    EXPECT_EQ(kSampleText.size(), 47u);
    EXPECT_EQ(kSampleLink.size(), 36u);
    EXPECT_EQ(kSampleCardNumber.size(), 19u);

    std::vector<std::uint8_t> glyph = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    auto samples = make_samples("/data/samples/Pastorium sample.txt", glyph);
    ASSERT_EQ(samples.size(), 5u);
    std::vector<std::string> categories;
    for (const auto& sample : samples) categories.push_back(content::make_captured_item(sample).category);
    EXPECT_EQ(categories, (std::vector<std::string>{"text", "image", "link", "file", "text"}));
    EXPECT_EQ(guard::sensitive_kind(std::get<content::Text>(samples[4]).text, false), guard::GuardKind::Card);
    EXPECT_EQ(guard::sensitive_kind(std::get<content::Text>(samples[2]).text, true), std::nullopt);
}

// put_samples_on_pasteboard writes the samples in order and runs the pause after each write. seen
// records the type on the pasteboard at each pause, and the last write leaves the card number as
// the text.
TEST(Samples, EachWriteIsFollowedByAPauseAndAFailureStops) {
    std::vector<std::uint8_t> glyph = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    auto samples = make_samples("/data/samples/Pastorium sample.txt", glyph);
    MemoryPasteboard pasteboard;
    std::vector<std::string> seen;  // what the pasteboard held at each pause
    EXPECT_TRUE(put_samples_on_pasteboard(pasteboard, samples, [&] { seen.push_back(pasteboard.types().at(0)); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"public.utf8-plain-text", "public.png", "public.utf8-plain-text",
                                              "public.file-url", "public.utf8-plain-text"}));
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), kSampleCardNumber);

    int pauses = 0;
    samples[1] = content::Image{{0xFF, 0xD8, 0xFF, 0, 0, 0, 0, 0}};  // a JPEG cannot be written
    // With the image at index 1 unwritable, the first write and its pause happen, the second write
    // fails and nothing after it runs, so the pasteboard keeps kSampleText from the first write.
    EXPECT_FALSE(put_samples_on_pasteboard(pasteboard, samples, [&] { ++pauses; }));
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(pasteboard.string_for_type(platform::kPasteboardTypeText), kSampleText);
}

}  // namespace
}  // namespace pastorium::transfer
