/*
 * Checks the unicode helpers against tables of inputs and expected outputs: trimming white space,
 * full lowercasing with final sigma, ASCII-only case folding, strict and lossy UTF-8 decoding
 * measured in maximal subparts, Latin-1 conversion, and an ASCII test at every position. hex_bytes
 * lets a table spell out invalid bytes as spaced hex pairs. kReplacement is the UTF-8 form of
 * U+FFFD, which the lossy decoder puts in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unicode.h"

namespace pastorium::unicode {
namespace {

// Test bytes written as hex pairs ("61 F1 80").
std::string hex_bytes(std::string_view hex) {
    // Skips spaces and reads two hex digits at a time, so "61 F1" becomes the bytes 0x61 and 0xF1.
    std::string out;
    for (std::size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(UnicodeTrim, DropsUnicodeWhiteSpaceOnBothEnds) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Only characters with the White_Space property are trimmed, and only at the ends. Zero width
    // space, BOM and the Mongolian vowel separator stay, as do blanks inside the text.
    const std::vector<Case> cases = {
        {"  hello\t\n", "hello"},
        {"\u00A0nbsp\u00A0", "nbsp"},
        {"\u3000ideographic\u3000", "ideographic"},
        {"\u2028\u2029\u0085\u1680\u2003x\u202F\u205F", "x"},
        {"\v\f\r a b \r", "a b"},  // inner blanks stay
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // U+200B is not White_Space
        {"\uFEFFbom", "\uFEFFbom"},
        {"\u180Emongolian", "\u180Emongolian"},
        {" \u00A0\u3000 ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

TEST(UnicodeLower, UsesTheFullMappingWithFinalSigma) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Σ becomes ς at the end of a word and σ elsewhere. Some mappings change the length: İ becomes
    // i followed by a combining dot, so the output has one more character.
    const std::vector<Case> cases = {
        {"HeLLo 123", "hello 123"},
        // final sigma at the end of a word, medial sigma elsewhere
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"\u03A3\u0391", "\u03C3\u03B1"},
        {"\u039F\u03A3 \u03A3\u0391", "\u03BF\u03C2 \u03C3\u03B1"},
        // full mapping: one character becomes two
        {"\u0130", "i\u0307"},
        {"X\u0130Y", "xi\u0307y"},
        {"\u212A", "k"},
        {"\u00C5\u00C9", "\u00E5\u00E9"},
        {"\u1E9E", "\u00DF"},
        {"\u0410\u0411", "\u0430\u0431"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_full(c.input), c.expected) << c.input;
}

TEST(UnicodeAsciiCase, FoldsOnlyLatinLetters) {
    // Only A to Z change. @, [, ` and { sit next to the letters in ASCII but stay as they are, and
    // non-ASCII letters pass through byte for byte.
    EXPECT_EQ(ascii_lower("AbZ@[`{\u00C5\u0130"), "abz@[`{\u00C5\u0130");
    EXPECT_TRUE(equals_ignore_ascii_case("Public.UTF8", "public.utf8"));
    EXPECT_FALSE(equals_ignore_ascii_case("\u00C5", "\u00E5"));
    EXPECT_FALSE(equals_ignore_ascii_case("ab", "abc"));
    EXPECT_FALSE(equals_ignore_ascii_case("@", "`"));  // 0x40 and 0x60 differ by 32 but are not letters
}

TEST(UnicodeStrict, ValidTextComesBackUnchanged) {
    for (std::string text : {std::string(""), std::string("plain ascii"), std::string("\u00E9\u20AC\U0001F600"),
                             std::string("\xF4\x8F\xBF\xBF"), std::string("\xED\x9F\xBF"), std::string("\xEE\x80\x80")}) {
        auto decoded = decode_utf8_strict(text);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(*decoded, text);
    }
}

// Each error reports the length of the maximal subpart, the longest prefix that could still start
// a valid sequence. For "61 E2 82 41", E2 82 is such a prefix and 41 breaks it, giving "2 bytes
// from index 1". For "E0 80", E0 cannot be followed by 80, giving 1 byte. Input that ends inside a
// prefix that was still valid is "incomplete" instead.
TEST(UnicodeStrict, ErrorTextsFollowMaximalSubparts) {
    struct Case {
        const char* hex;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"61 62 FF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"C0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"C1 BF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"E0 80 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"E0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"E0 9F 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ED A0 80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
        {"E1 80 41", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"F0 90 80 41", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"F0 8F BF BF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"F4 90 80 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"F5 80 80 80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"61 C3 A9 C2 41", "invalid utf-8 sequence of 1 bytes from index 3"},
        {"61 E2 82 41", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"F0 90", "incomplete utf-8 byte sequence from index 0"},
        {"61 62 F0 90 80", "incomplete utf-8 byte sequence from index 2"},
        {"C3", "incomplete utf-8 byte sequence from index 0"},
        {"61 E2 82", "incomplete utf-8 byte sequence from index 1"},
        // ending inside a sequence that had already gone wrong is invalid, not incomplete
        {"F4 90", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"E0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_utf8_strict(hex_bytes(c.hex));
        ASSERT_FALSE(decoded.ok()) << c.hex;
        EXPECT_EQ(decoded.error(), c.expected) << c.hex;
    }
}

// Each maximal subpart becomes one U+FFFD. For "E1 80 E2 F0 91 92 F1 BF 41", E1 80, E2, F0 91 92
// and F1 BF are four subparts, giving four replacements and then A. Bytes that can start no valid
// sequence, such as C0 or an ED surrogate lead with A0, each get one replacement of their own.
TEST(UnicodeLossy, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
    const std::string r = kReplacement;
    struct Case {
        const char* hex;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The standard's own example of maximal subparts.
        {"61 F1 80 80 E1 80 C2 62 80 63 80 BF 64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        // Non-shortest forms and surrogates: one replacement per byte.
        {"C0 AF E0 80 BF F0 81 82 41", r + r + r + r + r + r + r + r + "A"},
        {"ED A0 80 ED BF BF ED AF 41", r + r + r + r + r + r + r + r + "A"},
        {"F4 91 92 93 FF 41 80 BF 42", r + r + r + r + r + "A" + r + r + "B"},
        {"E1 80 E2 F0 91 92 F1 BF 41", r + r + r + r + "A"},
        {"F0 90", r},
        {"61 C3 A9 62", "a\u00E9b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(hex_bytes(c.hex)), c.expected) << c.hex;
}

// Each byte becomes the code point of the same number. 0x00 to 0x7F stay one byte and 0x80 to 0xFF
// take two, so all 256 bytes give 128 + 256 = 384 bytes of valid UTF-8.
TEST(UnicodeLatin1, EveryByteIsItsOwnCodePoint) {
    struct Case {
        const char* hex;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"63 61 66 E9", "caf\u00E9"},
        {"7F 80 BF C0 FF", "\x7F\u0080\u00BF\u00C0\u00FF"},
        {"00 41", std::string("\0A", 2)},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(latin1_to_utf8(hex_bytes(c.hex)), c.expected) << c.hex;
    // The result is valid UTF-8 whatever the bytes.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    std::string utf8 = latin1_to_utf8(every_byte);
    EXPECT_EQ(utf8_problem(utf8), std::nullopt);
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
}

TEST(UnicodeAscii, TellsAsciiAtEveryPositionOfAWord) {
    // Twenty bytes, with a high byte placed in turn at every offset, so each position, including
    // those past any block read at once, must be seen.
    std::string text(20, 'a');
    EXPECT_TRUE(is_ascii(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string marked = text;
        marked[i] = static_cast<char>(0x80);
        EXPECT_FALSE(is_ascii(marked)) << i;
    }
}

}  // namespace
}  // namespace pastorium::unicode
