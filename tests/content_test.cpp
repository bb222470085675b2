/*
 * Checks how clipboard content becomes a stored row. It covers content hashes and their signed
 * stored form, the file-list JSON, link detection, and the text, picture and file previews. It
 * also checks make_captured_item, which joins category, data, preview, byte count and hash. A
 * second part reads content off an in-memory pasteboard through read_clip_content, checking which
 * type wins, when a privacy marker type is seen, and how file URLs become paths.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "capture/pasteboard_read.h"
#include "content/clip_content.h"
#include "content/file_list.h"
#include "content/file_url.h"
#include "content/siphash.h"
#include "platform/memory/memory_pasteboard.h"

namespace pastorium::content {
namespace {

// Both overloads copy into a byte vector, so strings, stored row data and pictures compare with
// EXPECT_EQ as one type.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ContentHash, MatchesTheCheckValues) {
    // Fixed check values for each kind: the same three bytes give three different hashes as text,
    // as a picture and as a one-path file list.
    EXPECT_EQ(content_hash(Text{"abc"}), 0xfde4b1f7e5502580ULL);
    // stored_hash keeps the same 64 bits as a signed value: 0xfde4b1f7e5502580 is 2^64 −
    // 151800809161480832, so it reads as −151800809161480832.
    EXPECT_EQ(stored_hash(content_hash(Text{"abc"})), -151800809161480832LL);
    EXPECT_EQ(content_hash(Image{bytes_of("abc")}), 0x2581deae4981f303ULL);
    EXPECT_EQ(content_hash(Files{{"abc"}}), 0xce642946c7156214ULL);
}

// Text and files with equal bytes differ, where one path ends and the next begins counts, an empty
// list differs from a list of one empty path, and an empty picture differs from empty text, so the
// kind and each path's extent must enter the hash.
TEST(ContentHash, SeparatesTagsWhiteSpaceAndPathBoundaries) {
    EXPECT_NE(content_hash(Text{"abc"}), content_hash(Text{"abc\n"}));
    EXPECT_NE(content_hash(Text{"abc"}), content_hash(Files{{"abc"}}));
    EXPECT_NE(content_hash(Files{{"ab", "c"}}), content_hash(Files{{"a", "bc"}}));
    EXPECT_NE(content_hash(Files{{}}), content_hash(Files{{""}}));
    EXPECT_NE(content_hash(Image{{}}), content_hash(Text{""}));
}

// A picture arrives in pieces only in the hasher's own loop, but the feed must
// not depend on how the message is cut.
TEST(SipHash13, StreamingEqualsOneShotAtEverySplit) {
    // Bytes are i*7+1 cut to 8 bits, so neighbours always differ by 7 and a piece fed in the wrong
    // place changes the result.
    std::vector<std::uint8_t> message(67);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
    SipHash13 whole;
    whole.update(message);
    std::uint64_t expected = whole.finish();
    // a steps 0, 3, … 66 and b runs from a in steps of 5 up to 67, so the three updates include
    // empty pieces and pieces of many lengths; every cut must give the one-shot value.
    for (std::size_t a = 0; a <= message.size(); a += 3) {
        for (std::size_t b = a; b <= message.size(); b += 5) {
            SipHash13 split;
            split.update(std::span(message).subspan(0, a));
            split.update(std::span(message).subspan(a, b - a));
            split.update(std::span(message).subspan(b));
            ASSERT_EQ(split.finish(), expected) << a << " " << b;
        }
    }
}

TEST(ContentHash, IsTheHashOfTheRowRebuiltFromStorage) {
    // Put-back rebuilds text from the stored bytes and files from the stored JSON.
    Text text{"caf\xC3\xA9 \xE2\x80\x94 note"};
    // A text row's data holds the text's bytes unchanged, so a Text built from them must hash the
    // same.
    CapturedItem text_row = make_captured_item(text);
    Text rebuilt_text{std::string(text_row.data().begin(), text_row.data().end())};
    EXPECT_EQ(content_hash(rebuilt_text), content_hash(text));

    // The path carries a quote, a backslash, a tab, a control byte and UTF-8, so the JSON in the
    // row must escape or pass each one and still parse back to the identical list.
    Files files{{"/Users/me/Reports \"2024\"\\q1\t\x01/r\xC3\xA9sum\xC3\xA9.pdf"}};
    CapturedItem file_row = make_captured_item(files);
    auto parsed = nlohmann::json::parse(file_row.data().begin(), file_row.data().end());
    Files rebuilt_files{parsed.get<std::vector<std::string>>()};
    EXPECT_EQ(rebuilt_files, files);
    EXPECT_EQ(content_hash(rebuilt_files), content_hash(files));
    // The row's hash field is the signed stored form of the content hash.
    EXPECT_EQ(file_row.hash, stored_hash(content_hash(files)));
}

TEST(FilesJson, IsCompactWithTheDefinedEscapes) {
    EXPECT_EQ(files_to_json({"/a/b.txt", "c"}), R"(["/a/b.txt","c"])");
    EXPECT_EQ(files_to_json({std::string("q\"b\\\b\t\n\f\r\x01\x1f/\xC3\xA9", 14)}),
              "[\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\xC3\xA9\"]");
    EXPECT_EQ(files_to_json({}), "[]");
}

struct LinkCase {
    const char* text;
    bool link;
};
// ctest lists the case by its text, control and non-ASCII bytes escaped.
inline void PrintTo(const LinkCase& c, std::ostream* out) {
    // Bytes from '!' to '~' print as they are; every other byte, the space included, becomes \x
    // and two lowercase hex digits from its high and low four bits, so 0xC3 prints as \xc3.
    static const char* hex = "0123456789abcdef";
    for (unsigned char byte : std::string(c.text)) {
        if (byte >= 0x21 && byte < 0x7f) *out << byte;
        else *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
    }
}

// Each LinkCase runs as its own test, printed in failure output through PrintTo.
class IsLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(IsLinkTest, Classifies) { EXPECT_EQ(is_link(GetParam().text), GetParam().link) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Cases, IsLinkTest,
    ::testing::Values(LinkCase{"http://abcd.e", true}, LinkCase{"http://a.b", false},  // 10 bytes
                      LinkCase{"https://a.b", true},                                  // 11 bytes
                      LinkCase{"https://", false}, LinkCase{"http://", false},
                      LinkCase{"HTTPS://EXAMPLE.COM/Path", true}, LinkCase{" \n\thttps://example.com \r\n", true},
                      LinkCase{"https://example.com more", false}, LinkCase{"https://exa\xC2\xA0mple.com", false},
                      LinkCase{"\xE2\x80\x83https://example.com\xE3\x80\x80", true},  // em space, ideographic space
                      LinkCase{"www.example", false}, LinkCase{"www.a.bc", true}, LinkCase{"WWW.a.bc", true},
                      LinkCase{"www.abc.", true}, LinkCase{"www.a.b", false}, LinkCase{"ftp://example.com", false},
                      LinkCase{"", false}, LinkCase{" \n ", false}, LinkCase{"example.com", false},
                      LinkCase{"http://\xC3\xA9xample", true}));

TEST(TextPreview, TrimsReplacesBreaksAndCutsAt200Characters) {
    // Leading white space is trimmed before counting. Up to 200 characters stay whole; beyond that
    // the first 200 are kept and U+2026 is appended.
    EXPECT_EQ(text_preview(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(text_preview(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
    EXPECT_EQ(text_preview(std::string(50, ' ') + std::string(300, 'b')), std::string(200, 'b') + "\u2026");
    EXPECT_EQ(text_preview("one\ntwo"), "one two");
    // CR and LF each become a space of their own, so CRLF leaves two spaces between words.
    EXPECT_EQ(text_preview("one\r\ntwo\tthree"), "one  two three");
    EXPECT_EQ(text_preview("  \n\t \r\n "), "");
    EXPECT_EQ(text_preview("a\vb\fc\xE2\x80\xA8" "d"), "a\vb\fc\xE2\x80\xA8" "d");  // only tab, LF, CR change
}

TEST(TextPreview, CountsCharactersNotBytes) {
    std::string accents;
    // 201 two-byte characters are 402 bytes but 201 characters, so one is cut; 200 four-byte emoji
    // are 800 bytes and still fit.
    for (int i = 0; i < 201; ++i) accents += "\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(text_preview(accents), expected + "\u2026");
    std::string emoji;
    for (int i = 0; i < 200; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(text_preview(emoji), emoji);
}

TEST(TextPreview, RepairsBrokenUtf8InsteadOfCuttingInsideACharacter) {
    // 199 'a's, then two bytes of a three-byte sequence taken as one U+FFFD, then bc make 202
    // characters, so the cut after the replacement drops bc and adds the ellipsis.
    std::string preview = text_preview(std::string(199, 'a') + "\xE2\x82" + "bc");
    EXPECT_EQ(preview, std::string(199, 'a') + "\xEF\xBF\xBD" + "\u2026");
}

// Builds only the first 24 bytes of a PNG: the signature, the big-endian IHDR length 13 and chunk
// name, then width and height big-endian, enough for image_preview to read the size.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    return b;
}

// A 40-byte DIB header with its size at byte 0, width and height as little-endian two's complement
// at bytes 4 and 8, and a bit count of 24 at byte 14; every other byte stays zero.
std::vector<std::uint8_t> dib_header(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> b(40, 0);
    b[0] = 40;
    auto put = [&](std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    put(4, width);
    put(8, height);
    b[14] = 24;
    return b;
}

TEST(ImagePreview, ReadsTheSizeFromPngAndDibHeaders) {
    EXPECT_EQ(image_preview(png_header(640, 480)), "Image 640 x 480");
    // A negative DIB height is shown by its magnitude but a negative width is not, and PNG sizes
    // read as signed 32-bit values; INT32_MIN has no positive int32 and is shown unchanged.
    EXPECT_EQ(image_preview(dib_header(100, -50)), "Image 100 x 50");
    EXPECT_EQ(image_preview(dib_header(-3, 7)), "Image -3 x 7");
    EXPECT_EQ(image_preview(png_header(0x80000000u, 1)), "Image -2147483648 x 1");  // signed decimal
    EXPECT_EQ(image_preview(dib_header(5, INT32_MIN)), "Image 5 x -2147483648");
}

TEST(ImagePreview, FallsBackToImage) {
    // Each input lacks what the size reading needs. 23 bytes stop one byte short of the height,
    // and a changed chunk name is not IHDR. TIFF, JPEG, GIF and empty data carry no size that is
    // read, so every one gives the bare word.
    auto short_png = png_header(640, 480);
    short_png.resize(23);
    auto no_ihdr = png_header(640, 480);
    no_ihdr[12] = 'X';
    std::vector<std::uint8_t> tiff = {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> jpeg(30, 0);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
    for (const auto& bytes : {short_png, no_ihdr, tiff, jpeg, bytes_of("GIF89a......................"), bytes_of("")})
        EXPECT_EQ(image_preview(bytes), "Image");
}

TEST(FilesPreview, NamesTheFirstFileAndCountsTheRest) {
    // The name after the last slash or backslash is shown, either kind counting as a separator in
    // any mix. The other paths are only counted, and a path ending in a separator gives an empty
    // name.
    EXPECT_EQ(files_preview({"/Users/me/Documents/2024/report.pdf"}), "report.pdf");
    EXPECT_EQ(files_preview({"C:\\Users\\me\\notes.txt", "/b", "/c"}), "notes.txt (+2 more)");
    EXPECT_EQ(files_preview({"/a\\b/c\\d.txt"}), "d.txt");
    EXPECT_EQ(files_preview({"plain"}), "plain");
    EXPECT_EQ(files_preview({"/some/folder/"}), "");
    EXPECT_EQ(files_preview({"/x", "/y"}), "x (+1 more)");
}

TEST(MakeCapturedItem, BuildsEachCategory) {
    // Row data keeps the text untrimmed, 2 + 21 + 1 = 24 bytes, while the preview is trimmed and
    // the trimmed text is what makes it a link.
    CapturedItem link = make_captured_item(Text{"  https://example.com/a\n"});
    EXPECT_EQ(link.category, "link");
    EXPECT_EQ(bytes_of(link.data()), bytes_of("  https://example.com/a\n"));
    EXPECT_EQ(link.preview, "https://example.com/a");
    EXPECT_EQ(link.bytes, 24);

    // White space alone is plain text with an empty preview, not a link.
    CapturedItem blank = make_captured_item(Text{" \n  "});
    EXPECT_EQ(blank.category, "text");
    EXPECT_EQ(bytes_of(blank.data()), bytes_of(" \n  "));
    EXPECT_EQ(blank.preview, "");

    auto png = png_header(640, 480);
    CapturedItem image = make_captured_item(Image{png});
    EXPECT_EQ(image.category, "image");
    EXPECT_EQ(bytes_of(image.data()), png);
    EXPECT_EQ(image.preview, "Image 640 x 480");
    EXPECT_EQ(image.bytes, static_cast<std::int64_t>(png.size()));

    // A file row stores the compact JSON array, so the 30-byte path plus brackets and quotes gives
    // 34 bytes.
    CapturedItem file = make_captured_item(Files{{"/Users/me/Documents/report.pdf"}});
    EXPECT_EQ(file.category, "file");
    EXPECT_EQ(bytes_of(file.data()), bytes_of(R"(["/Users/me/Documents/report.pdf"])"));
    EXPECT_EQ(file.preview, "report.pdf");
    EXPECT_EQ(file.bytes, 34);

    // abc and abc\n share a trimmed preview but, as the hash tests show, not a hash.
    CapturedItem abc = make_captured_item(Text{"abc"});
    EXPECT_EQ(abc.hash, -151800809161480832LL);
    EXPECT_EQ(make_captured_item(Text{"abc\n"}).preview, abc.preview);
}

}  // namespace
}  // namespace pastorium::content

// --- reading a copy off the pasteboard -------------------------------------

namespace pastorium::capture {
namespace {

using namespace content;

using platform::MemoryPasteboard;
using platform::PasteboardEntry;

std::vector<std::uint8_t> b(std::string_view text) { return {text.begin(), text.end()}; }

// A PNG signature plus one byte is enough for these reads; no whole picture is needed.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1};
const std::vector<std::uint8_t> kTiff = {0x4D, 0x4D, 0x00, 0x2A, 1, 2, 3, 4};

// Passes the pasteboard's announced types together with the pasteboard that the data is read from.
std::optional<ClipContent> read(MemoryPasteboard& pasteboard) {
    return read_clip_content(pasteboard.types(), pasteboard);
}

// Marker names must match whole, and only ASCII letters are case-folded: a trailing space, a
// shorter name or a dotless i breaks the match, and an empty type list has no marker.
TEST(PrivacyMarker, MatchesIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(has_privacy_marker({"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}));
    EXPECT_TRUE(has_privacy_marker({"ORG.NSPASTEBOARD.TRANSIENTTYPE"}));
    EXPECT_TRUE(has_privacy_marker({"org.nspasteboard.autogeneratedtype"}));
    EXPECT_TRUE(has_privacy_marker({"com.apple.IS-SENSITIVE"}));
    EXPECT_FALSE(has_privacy_marker({"org.nspasteboard.ConcealedType "}));
    EXPECT_FALSE(has_privacy_marker({"org.nspasteboard.Concealed"}));
    EXPECT_FALSE(has_privacy_marker({"com.apple.\xC4\xB1s-sensitive"}));  // dotless i is not folded
    EXPECT_FALSE(has_privacy_marker({}));
}

// A readable file URL wins over text announced before it, and its escapes are decoded into the
// path.
TEST(ReadClipContent, PrefersTheFileUrlsPath) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.utf8-plain-text", b("report.pdf")},
                                 {"public.file-url", b("file:///Users/me/My%20Docs/r%C3%A9sum%C3%A9.pdf")}});
    EXPECT_EQ(read(pasteboard), ClipContent(Files{{"/Users/me/My Docs/r\xC3\xA9sum\xC3\xA9.pdf"}}));
}

// With an unusable file URL present, the PNG is taken over the text; with no picture the text is
// taken, and an empty file URL alone gives no content.
TEST(ReadClipContent, AnUnreadableFileUrlFallsBackToAPictureThenText) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.file-url", b("https://example.com/a")},
                                 {"public.utf8-plain-text", b("words")},
                                 {"public.png", kPng}});
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kPng}));
    pasteboard.replace_contents({{"public.file-url", b("not a url")}, {"public.utf8-plain-text", b("words")}});
    EXPECT_EQ(read(pasteboard), ClipContent(Text{"words"}));
    pasteboard.replace_contents({{"public.file-url", b("")}});
    EXPECT_EQ(read(pasteboard), std::nullopt);
}

// The URL rules: query and fragment are not part of the path, every escape
// (an escaped slash too) is decoded, and a path must be UTF-8 text.
TEST(FileUrl, ToPathByTheUrlRules) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file:///tmp/r%C3%A9sum%C3%A9", "/tmp/r\xC3\xA9sum\xC3\xA9"},
        {"file:///tmp/r\xC3\xA9sum\xC3\xA9", "/tmp/r\xC3\xA9sum\xC3\xA9"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file:///tmp/dir/", "/tmp/dir"},
        {"file:///", "/"},
        {"FILE:///tmp/a", "/tmp/a"},
        {"file:/tmp/a", "/tmp/a"},
        {"file:///tmp/x?y", "/tmp/x"},
        {"file:///tmp/x#frag", "/tmp/x"},
        {"file:///tmp/x?y=1#frag", "/tmp/x"},
        {"file:///tmp/a%3Fb%23c", "/tmp/a?b#c"},
        {"file:///tmp/a%2Fb", "/tmp/a/b"},
        {"file:///tmp/a%252F", "/tmp/a%2F"},
        {"file:///tmp/a%FFb", std::nullopt},
        {"file:///tmp/a\xFF" "b", std::nullopt},
        {"file:///tmp/%E2%82", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"file:///tmp/a%zzb", std::nullopt},
        {"file://user@host/tmp/a", std::nullopt},
        {"file://LocalHost/tmp/a", "/tmp/a"},
        {"file://otherhost/etc/passwd", std::nullopt},
        {"file://otherhost/tmp/a%20b", std::nullopt},
        {"file://127.0.0.1/tmp/a", std::nullopt},
        {"file://localhost.example.org/tmp/a", std::nullopt},
        {"file://%6Cocalhost/tmp/a", "/tmp/a"},
        {"file:relative", std::nullopt},
        {"file://", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"/tmp/a", std::nullopt},
        {"", std::nullopt},
        {std::string("file:///tmp/a\0b", 15), std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(content::file_url_to_path(url), path) << url;
}

TEST(FileUrl, PathsComeBackFromTheirUrls) {
    for (std::string path : {"/tmp/a b", "/tmp/x?y#z", "/tmp/100%", "/tmp/r\xC3\xA9sum\xC3\xA9", "/"}) {
        auto url = content::path_to_file_url(path);
        ASSERT_TRUE(url) << path;
        EXPECT_EQ(content::file_url_to_path(*url), path) << *url;
    }
    EXPECT_EQ(content::path_to_file_url("relative"), std::nullopt);
    EXPECT_EQ(content::path_to_file_url(""), std::nullopt);
}

// Without a file URL, text beats a picture announced before it and is kept even when it is only
// spaces; empty text data is passed over for the TIFF.
TEST(ReadClipContent, TextIsTakenUntrimmedAndBeforePictures) {
    MemoryPasteboard pasteboard;
    pasteboard.replace_contents({{"public.png", kPng}, {"public.utf8-plain-text", b("  ")}});
    EXPECT_EQ(read(pasteboard), ClipContent(Text{"  "}));
    pasteboard.replace_contents({{"public.utf8-plain-text", b("")}, {"public.tiff", kTiff}});
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kTiff}));
}

TEST(ReadClipContent, PngBeforeTiffAndEmptyDataIsSkipped) {
    MemoryPasteboard pasteboard;
    // PNG beats TIFF whatever the announced order, a type with empty data is passed over, and
    // types announced without any data give no content.
    pasteboard.replace_contents({{"public.tiff", kTiff}, {"public.png", kPng}});
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kPng}));
    pasteboard.replace_contents({{"public.png", {}}, {"public.tiff", kTiff}});
    EXPECT_EQ(read(pasteboard), ClipContent(Image{kTiff}));
    pasteboard.replace_with_types({"public.png", "public.tiff"});
    EXPECT_EQ(read(pasteboard), std::nullopt);
    // A picture type offering nothing falls back to the text even though text was not announced first.
    pasteboard.replace_contents({{"public.png", {}}, {"public.utf8-plain-text", b("caption")}});
    EXPECT_EQ(read(pasteboard), ClipContent(Text{"caption"}));
}

TEST(ReadClipContent, OtherTypesAreNoContent) {
    MemoryPasteboard pasteboard;
    // RTF and JPEG data are not read as content, so a board holding only them gives nothing.
    pasteboard.replace_contents({{"public.rtf", b("{\\rtf1}")}, {"public.jpeg", {0xFF, 0xD8, 0xFF}}});
    EXPECT_EQ(read(pasteboard), std::nullopt);
}

}  // namespace
}  // namespace pastorium::capture
