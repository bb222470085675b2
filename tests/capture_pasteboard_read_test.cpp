// Reading one copy off the pasteboard: which offered type is taken, and the fall-backs.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/pasteboard_read.h"
#include "platform/memory/memory_pasteboard.h"

namespace pastorium::capture {
namespace {

using namespace content;

using platform::MemoryPasteboard;
using platform::PasteboardEntry;

std::vector<std::uint8_t> b(std::string_view text) { return {text.begin(), text.end()}; }

// The expectations compare these vectors whole, so an Image must carry exactly the bytes that were
// offered, unchanged.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1};
const std::vector<std::uint8_t> kTiff = {0x4D, 0x4D, 0x00, 0x2A, 1, 2, 3, 4};

// The pasteboard's own announced type list is passed in with it, so read_clip_content sees the
// types in the order replace_contents or replace_with_types gave them.
std::optional<ClipContent> read(MemoryPasteboard& pasteboard) {
    return read_clip_content(pasteboard.types(), pasteboard);
}

TEST(ReadClipContent, PrefersTheFileUrlsPath) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.utf8-plain-text", b("report.pdf")},
                                 {"public.file-url", b("file:///Users/me/My%20Docs/r%C3%A9sum%C3%A9.pdf")}});
    // The file URL wins over text announced before it, and its percent escapes are undone: "%20"
    // becomes a space and "%C3%A9" the two bytes C3 A9, kept as UTF-8 in the path.
    EXPECT_EQ(read(pasteboard), ClipContent(Files{{"/Users/me/My Docs/r\xC3\xA9sum\xC3\xA9.pdf"}}));
}

TEST(ReadClipContent, AnUnreadableFileUrlFallsBackToAPictureThenText) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.file-url", b("https://example.com/a")},
                                 {"public.utf8-plain-text", b("words")},
                                 {"public.png", kPng}});
    // A URL that is not a file URL is passed over, and then the picture is taken even though the
    // text was announced ahead of it.
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kPng}));
    pasteboard.replace_contents({{"public.file-url", b("not a url")}, {"public.utf8-plain-text", b("words")}});
    EXPECT_EQ(read(pasteboard), ClipContent(Text{"words"}));
    pasteboard.replace_contents({{"public.file-url", b("")}});
    // An empty file URL with nothing else offered gives no content at all rather than an empty
    // Files.
    EXPECT_EQ(read(pasteboard), std::nullopt);
}

TEST(ReadClipContent, TextIsTakenUntrimmedAndBeforePictures) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.png", kPng}, {"public.utf8-plain-text", b("  ")}});
    // The two spaces come back untrimmed, and text beats the PNG even though the PNG was announced
    // first.
    EXPECT_EQ(read(pasteboard), ClipContent(Text{"  "}));
    pasteboard.replace_contents({{"public.utf8-plain-text", b("")}, {"public.tiff", kTiff}});
    // Empty text counts as not offered, so the TIFF is taken instead.
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kTiff}));
}

TEST(ReadClipContent, PngBeforeTiffAndEmptyDataIsSkipped) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.tiff", kTiff}, {"public.png", kPng}});
    // PNG is chosen over TIFF whatever their announced order.
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kPng}));
    pasteboard.replace_contents({{"public.png", {}}, {"public.tiff", kTiff}});
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kTiff}));
    pasteboard.replace_with_types({"public.png", "public.tiff"});
    // replace_with_types announces the types without data; with both empty nothing is read.
    EXPECT_EQ(read(pasteboard), std::nullopt);
    // A picture type offering nothing falls back to the text even though text was not announced first.
    pasteboard.replace_contents({{"public.png", {}}, {"public.utf8-plain-text", b("caption")}});
    EXPECT_EQ(read(pasteboard), ClipContent(Text{"caption"}));
}

TEST(ReadClipContent, OtherTypesAreNoContent) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.rtf", b("{\\rtf1}")}, {"public.jpeg", {0xFF, 0xD8, 0xFF}}});
    // RTF and JPEG are not among the types read, so having only them gives no content.
    EXPECT_EQ(read(pasteboard), std::nullopt);
}

}  // namespace
}  // namespace pastorium::capture
