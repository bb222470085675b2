// The in-memory pasteboard that the tests and the harness use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "pasteboard_contract.h"
#include "platform/memory/memory_pasteboard.h"

namespace pastorium::platform {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Adapts MemoryPasteboard to the shared pasteboard contract. Another application's copy is a
// direct replace_contents, so the change count has already moved and the wait is a single check.
class MemorySubject : public pasteboard_contract::PasteboardSubject {
public:
    Pasteboard& pasteboard() override { return pasteboard_; }
    void another_application_copies(const std::vector<PasteboardEntry>& entries) override {
        pasteboard_.replace_contents(entries);
    }
    bool wait_for_change_past(std::int64_t count) override { return pasteboard_.change_count() > count; }

private:
    MemoryPasteboard pasteboard_;
};

TEST(MemoryPasteboard, KeepsThePasteboardContract) {
    MemorySubject subject;
    pasteboard_contract::check_pasteboard_contract(subject);
}

// A read failure set for PNG leaves text reads alone. take_read_failure reports it once, after the
// failing read, and then returns nothing. Clearing the failure with nullopt lets the data through
// again.
TEST(MemoryPasteboard, AFailingReadIsToldOnceAndOnlyForItsType) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{std::string(kPasteboardTypeText), bytes_of("t")}, {"public.png", {1}}});
    pasteboard.fail_reads(std::string(kPasteboardTypePng), "gave up");
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "t");
    EXPECT_EQ(pasteboard.take_read_failure(), std::nullopt);
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypePng), std::nullopt);
    EXPECT_EQ(pasteboard.take_read_failure(), "gave up");
    EXPECT_EQ(pasteboard.take_read_failure(), std::nullopt);
    pasteboard.fail_reads(std::string(kPasteboardTypePng), std::nullopt);
    EXPECT_EQ(pasteboard.data_for_type(kPasteboardTypePng), std::vector<std::uint8_t>{1});
}

TEST(MemoryPasteboard, AWriteDeclaresOneTypeAndReplacesEverything) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.png", {1, 2}}, {"public.utf8-plain-text", bytes_of("old")}});
    std::int64_t before = pasteboard.change_count();

    // Declaring a type bumps the change count and drops every earlier entry, so both the old PNG
    // and the still-empty TIFF read as nothing.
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

TEST(MemoryPasteboard, RefusedWritesLeaveTheDeclarationEmpty) {
    MemoryPasteboard pasteboard;
    // With writes refused, the declaration stays but holds no entry. Turning refusal off lets the
    // same set_string succeed without declaring again.
    pasteboard.refuse_writes(true);
    pasteboard.declare_type(kPasteboardTypeText);
    EXPECT_FALSE(pasteboard.set_string(kPasteboardTypeText, "x"));
    EXPECT_TRUE(pasteboard.contents().empty());
    pasteboard.refuse_writes(false);
    EXPECT_TRUE(pasteboard.set_string(kPasteboardTypeText, "x"));
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "x");
}

TEST(MemoryPasteboard, TypesWithoutDataAreOfferedButEmpty) {
    MemoryPasteboard pasteboard;
    // A type offered without bytes reads back as nullopt, not as an empty string.
    pasteboard.replace_with_types({"public.file-url"});
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"public.file-url"});
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeFileUrl), std::nullopt);
}

// The reader polls while the writer runs: the change count never goes down, and types never shows
// more than one entry. Ending at 2000 on a fresh pasteboard means each declare_type adds one to
// the count and set_string adds none. The last string written, 1999, is what remains.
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
    std::int64_t last = 0;
    while (!stop) {
        std::int64_t count = pasteboard.change_count();
        EXPECT_GE(count, last);
        last = count;
        auto types = pasteboard.types();
        EXPECT_LE(types.size(), 1u);
    }
    writer.join();
    EXPECT_EQ(pasteboard.change_count(), 2000);
    EXPECT_EQ(pasteboard.string_for_type(kPasteboardTypeText), "1999");
}

}  // namespace
}  // namespace pastorium::platform
