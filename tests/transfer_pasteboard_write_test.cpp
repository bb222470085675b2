// Putting one copy on the pasteboard: one type per content, or nothing at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/pasteboard_read.h"
#include "platform/memory/memory_pasteboard.h"
#include "transfer/pasteboard_write.h"

namespace pastorium::transfer {
namespace {

using platform::MemoryPasteboard;
using platform::PasteboardEntry;

// Copies the text's bytes, with no terminating zero.
std::vector<std::uint8_t> b(std::string_view text) { return {text.begin(), text.end()}; }

// Each case starts from a pasteboard holding two old types, and writing must leave exactly the one
// expected entry. Of several paths only the first is written, as a file URL with its space
// percent-encoded.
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

// A JPEG, an all-zero 40-byte DIB, two stray bytes and an empty file list are all refused before
// anything changes. The change count stays the same and the old text remains.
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

// An empty or relative path is found to have no file URL only after the pasteboard was cleared, so
// it ends empty while the write reports failure.
TEST(WritePasteboardItem, APathWithNoFileUrlFailsAfterEmptyingThePasteboard) {
    for (const char* path : {"", "relative/path.txt"}) {
        MemoryPasteboard pasteboard;
        pasteboard.replace_contents({{"public.utf8-plain-text", b("old")}});
        EXPECT_FALSE(write_pasteboard_item(pasteboard, content::Files{{path}}));
        EXPECT_TRUE(pasteboard.contents().empty());
    }
}

// refuse_writes makes the in-memory pasteboard reject the write, and that refusal must come back
// as false.
TEST(WritePasteboardItem, ASystemRefusalIsReported) {
    MemoryPasteboard pasteboard;
    pasteboard.refuse_writes(true);
    EXPECT_FALSE(write_pasteboard_item(pasteboard, content::Text{"x"}));
}

// Written content goes back through the capture reader. UTF-8 text and a path with spaces, a hash
// sign, a literal %20 and accented letters must read back equal and hash the same.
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

}  // namespace
}  // namespace pastorium::transfer
