// One copy's content: its hash, its category and previews, the row made from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "content/clip_content.h"

namespace pastorium::content {
namespace {

// Copies text or a byte span into a vector, so rows and expectations can be compared as plain byte
// vectors.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Fixed check values for each kind. stored_hash gives the same 64 bits read as a signed number, so
// 0xfde4b1f7e5502580 becomes -151800809161480832.
TEST(ContentHash, MatchesTheCheckValues) {
    EXPECT_EQ(content_hash(Text{"abc"}), 0xfde4b1f7e5502580ULL);
    EXPECT_EQ(stored_hash(content_hash(Text{"abc"})), -151800809161480832LL);
    EXPECT_EQ(content_hash(Image{bytes_of("abc")}), 0x2581deae4981f303ULL);
    EXPECT_EQ(content_hash(Files{{"abc"}}), 0xce642946c7156214ULL);
}

// The hash must tell apart a trailing newline, text from files with the same bytes, where one path
// ends and the next begins, and an empty file list from a list holding one empty path.
TEST(ContentHash, SeparatesTagsWhiteSpaceAndPathBoundaries) {
    EXPECT_NE(content_hash(Text{"abc"}), content_hash(Text{"abc\n"}));
    EXPECT_NE(content_hash(Text{"abc"}), content_hash(Files{{"abc"}}));
    EXPECT_NE(content_hash(Files{{"ab", "c"}}), content_hash(Files{{"a", "bc"}}));
    EXPECT_NE(content_hash(Files{{}}), content_hash(Files{{""}}));
    EXPECT_NE(content_hash(Image{{}}), content_hash(Text{""}));
}

// The row's stored data must rebuild content with the same hash: raw bytes for text, a JSON array
// for files.
TEST(ContentHash, IsTheHashOfTheRowRebuiltFromStorage) {
    // Put-back rebuilds text from the stored bytes and files from the stored JSON.
    Text text{"caf\xC3\xA9 \xE2\x80\x94 note"};
    CapturedItem text_row = make_captured_item(text);
    Text rebuilt_text{std::string(text_row.data().begin(), text_row.data().end())};
    EXPECT_EQ(content_hash(rebuilt_text), content_hash(text));

    // Quotes, a backslash, a tab, a control byte and UTF-8 in one path, so the JSON stored in the
    // row must escape and restore each of them exactly.
    Files files{{"/Users/me/Reports \"2024\"\\q1\t\x01/r\xC3\xA9sum\xC3\xA9.pdf"}};
    CapturedItem file_row = make_captured_item(files);
    auto parsed = nlohmann::json::parse(file_row.data().begin(), file_row.data().end());
    Files rebuilt_files{parsed.get<std::vector<std::string>>()};
    EXPECT_EQ(rebuilt_files, files);
    EXPECT_EQ(content_hash(rebuilt_files), content_hash(files));
    // The row's hash column is stored_hash of the content hash, which ties it to the check values
    // above.
    EXPECT_EQ(file_row.hash, stored_hash(content_hash(files)));
}

struct LinkCase {
    const char* text;
    bool link;
};
// ctest lists the case by its text, control and non-ASCII bytes escaped.
inline void PrintTo(const LinkCase& c, std::ostream* out) {
    // Bytes from 0x21 to 0x7E print as they are; every other byte, including space, prints as \x
    // and two hex digits, so " \n" lists as \x20\x0a.
    static const char* hex = "0123456789abcdef";
    for (unsigned char byte : std::string(c.text)) {
        if (byte >= 0x21 && byte < 0x7f) *out << byte;
        else *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
    }
}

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

// Leading and trailing white space is trimmed before counting. Past 200 characters the text is cut
// to 200 with an ellipsis added. Tab, LF and CR each become one space, so CR LF gives two;
// vertical tab, form feed and U+2028 are kept.
TEST(TextPreview, TrimsReplacesBreaksAndCutsAt200Characters) {
    EXPECT_EQ(text_preview(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(text_preview(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
    EXPECT_EQ(text_preview(std::string(50, ' ') + std::string(300, 'b')), std::string(200, 'b') + "\u2026");
    EXPECT_EQ(text_preview("one\ntwo"), "one two");
    EXPECT_EQ(text_preview("one\r\ntwo\tthree"), "one  two three");
    EXPECT_EQ(text_preview("  \n\t \r\n "), "");
    EXPECT_EQ(text_preview("a\vb\fc\xE2\x80\xA8" "d"), "a\vb\fc\xE2\x80\xA8" "d");  // only tab, LF, CR change
}

// The limit counts code points: 201 two-byte letters keep 200 plus an ellipsis, and 200 four-byte
// emoji, 800 bytes, stay whole.
TEST(TextPreview, CountsCharactersNotBytes) {
    std::string accents;
    for (int i = 0; i < 201; ++i) accents += "\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(text_preview(accents), expected + "\u2026");
    std::string emoji;
    for (int i = 0; i < 200; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(text_preview(emoji), emoji);
}

// 199 a's, then a broken E2 82, then "bc". The broken pair becomes one U+FFFD as the 200th
// character, so the text is cut right after it and the ellipsis added.
TEST(TextPreview, RepairsBrokenUtf8InsteadOfCuttingInsideACharacter) {
    std::string preview = text_preview(std::string(199, 'a') + "\xE2\x82" + "bc");
    EXPECT_EQ(preview, std::string(199, 'a') + "\xEF\xBF\xBD" + "\u2026");
}

// The 8-byte PNG signature, a chunk length of 13 and "IHDR", then width and height as big-endian
// 32-bit values: 24 bytes, enough for image_preview to read the size.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    return b;
}

// A 40-byte DIB header: the size field 40 at offset 0, width at 4 and height at 8 as little-endian
// signed values, and 24 bits per pixel at 14.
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

// A negative DIB height is shown without its sign (100 x -50 gives 100 x 50), but a negative width
// is not, and INT32_MIN stays negative. PNG values are read as signed, so 0x80000000 shows as
// -2147483648.
TEST(ImagePreview, ReadsTheSizeFromPngAndDibHeaders) {
    EXPECT_EQ(image_preview(png_header(640, 480)), "Image 640 x 480");
    EXPECT_EQ(image_preview(dib_header(100, -50)), "Image 100 x 50");
    EXPECT_EQ(image_preview(dib_header(-3, 7)), "Image -3 x 7");
    EXPECT_EQ(image_preview(png_header(0x80000000u, 1)), "Image -2147483648 x 1");  // signed decimal
    EXPECT_EQ(image_preview(dib_header(5, INT32_MIN)), "Image 5 x -2147483648");
}

// Every case falls back to the bare "Image": a PNG cut to 23 bytes, one short of the full header;
// a damaged IHDR tag; and TIFF, JPEG, GIF and empty bytes.
TEST(ImagePreview, FallsBackToImage) {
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
    EXPECT_EQ(files_preview({"/Users/me/Documents/2024/report.pdf"}), "report.pdf");
    EXPECT_EQ(files_preview({"C:\\Users\\me\\notes.txt", "/b", "/c"}), "notes.txt (+2 more)");
    EXPECT_EQ(files_preview({"/a\\b/c\\d.txt"}), "d.txt");
    EXPECT_EQ(files_preview({"plain"}), "plain");
    EXPECT_EQ(files_preview({"/some/folder/"}), "");
    EXPECT_EQ(files_preview({"/x", "/y"}), "x (+1 more)");
}

TEST(MakeCapturedItem, BuildsEachCategory) {
    // For a link, the row keeps the raw bytes with their white space and counts all 24 of them,
    // while the preview is trimmed.
    CapturedItem link = make_captured_item(Text{"  https://example.com/a\n"});
    EXPECT_EQ(link.category, "link");
    EXPECT_EQ(bytes_of(link.data()), bytes_of("  https://example.com/a\n"));
    EXPECT_EQ(link.preview, "https://example.com/a");
    EXPECT_EQ(link.bytes, 24);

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

    // File data is the JSON array text, and bytes is its length, 34.
    CapturedItem file = make_captured_item(Files{{"/Users/me/Documents/report.pdf"}});
    EXPECT_EQ(file.category, "file");
    EXPECT_EQ(bytes_of(file.data()), bytes_of(R"(["/Users/me/Documents/report.pdf"])"));
    EXPECT_EQ(file.preview, "report.pdf");
    EXPECT_EQ(file.bytes, 34);

    // The row's hash matches the check value above. A trailing newline changes the hash but not
    // the preview.
    CapturedItem abc = make_captured_item(Text{"abc"});
    EXPECT_EQ(abc.hash, -151800809161480832LL);
    EXPECT_EQ(make_captured_item(Text{"abc\n"}).preview, abc.preview);
}

}  // namespace
}  // namespace pastorium::content
