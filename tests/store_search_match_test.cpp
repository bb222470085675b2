#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "store/search_match.h"

namespace pastorium::store {
namespace {

// The plain rule, built on ICU's own string class rather than the program's
// helpers: bytes decoded with U+FFFD for each invalid maximal subpart, both
// sides lower-cased with the root locale's full mapping, then substring.
std::string reference_lower(std::string_view bytes) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string trim_reference(std::string_view bytes) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    int32_t start = 0, end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) end = text.moveIndex32(end, -1);
    std::string out;
    text.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

bool reference_match(std::string_view haystack, std::string_view query) {
    std::string needle = reference_lower(trim_reference(query));
    return reference_lower(haystack).find(needle) != std::string::npos;
}

std::string utf8_of(UChar32 c) {
    std::string out;
    icu::UnicodeString(c).toUTF8String(out);
    return out;
}

TEST(SearchMatch, NeedleIsTrimmedAndLowerCased) {
    EXPECT_EQ(SearchNeedle("  HeLLo\u3000").text(), "hello");
    EXPECT_EQ(SearchNeedle("\u039F\u03A3").text(), "\u03BF\u03C2");
    EXPECT_TRUE(SearchNeedle(" \u00A0\t\u3000").empty());
    EXPECT_FALSE(SearchNeedle("\u200B").empty());
}

TEST(SearchMatch, CaseAndFullTextCases) {
    struct Case {
        std::string haystack;
        std::string query;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"the quick brown fox", "QUICK", true},
        {"THE QUICK", "quick", true},
        {"caf\u00E9", "CAF\u00C9", true},
        {"cafe", "caf\u00E9", false},  // no accent folding
        {"cafe\u0301", "caf\u00E9", false},  // no normalisation
        {"\u039F\u0394\u039F\u03A3 x", "\u03BF\u03B4\u03BF\u03C2", true},
        {"\u0130stanbul", "i", true},
        {"\u0130stanbul", "istanbul", false},  // the dot above stands between i and s
        {"\u0130stanbul", "i\u0307stanbul", true},
        {"\u212Aelvin", "kelvin", true},
        {"strasse", "STRA\u1E9ESE", false},
        {"abc", "abcd", false},
    };
    for (const auto& c : cases) {
        SearchNeedle needle(c.query);
        EXPECT_EQ(needle.found_in_text(c.haystack), c.expected) << c.haystack << " / " << c.query;
        EXPECT_EQ(needle.found_in_bytes(c.haystack), c.expected) << c.haystack << " / " << c.query;
        EXPECT_EQ(reference_match(c.haystack, c.query), c.expected) << "reference: " << c.haystack << " / " << c.query;
    }
}

// Every scalar value between an "x" and a "k": the ASCII road must agree with
// the plain rule, which proves that only U+0130 and U+212A lower-case to text
// that holds ASCII.
TEST(SearchMatch, AsciiNeedlesAgreeWithThePlainRuleForEveryCodePoint) {
    const std::vector<std::string> fixed_queries = {"k", "K", "i", "x", "xk", "xi", "ik", "xik", "s", "ss", "xs"};
    std::vector<SearchNeedle> fixed_needles;
    for (const auto& q : fixed_queries) fixed_needles.emplace_back(q);
    std::vector<UChar32> lowering_to_ascii;
    int disagreements = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string character = utf8_of(c);
        std::string haystack = "x" + character + "k";
        std::string lowered = reference_lower(haystack);
        std::string lowered_char = reference_lower(character);
        bool has_ascii = false;
        for (unsigned char b : lowered_char) has_ascii |= b < 0x80;
        if (c >= 0x80 && has_ascii) lowering_to_ascii.push_back(c);

        auto check = [&](const SearchNeedle& needle, const std::string& query) {
            bool expected = lowered.find(reference_lower(query)) != std::string::npos;
            if (needle.found_in_text(haystack) != expected || needle.found_in_bytes(haystack) != expected) {
                if (++disagreements < 20)
                    ADD_FAILURE() << "U+" << std::hex << c << " query \"" << query << "\" expected " << expected;
            }
        };
        for (std::size_t i = 0; i < fixed_needles.size(); ++i) check(fixed_needles[i], fixed_queries[i]);
        // Needles built from whatever ASCII the character's lower case holds.
        if (has_ascii && c >= 0x80) {
            std::string ascii_part;
            for (unsigned char b : lowered_char)
                if (b < 0x80) ascii_part.push_back(static_cast<char>(b));
            for (const std::string& query : {ascii_part, "x" + ascii_part, ascii_part + "k", "x" + ascii_part + "k"})
                check(SearchNeedle(query), query);
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(lowering_to_ascii, (std::vector<UChar32>{0x0130, 0x212A}));
}

TEST(SearchMatch, InvalidBytesReadAsReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string query;
        bool expected;
    };
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"ab\xFF" "cd", "bc", false},  // the invalid byte stands between
        {"ab\xFF" "cd", "cd", true},
        {"ab\xFF" "cd", "b" + r + "c", true},
        {"\xE2\x84" "k", "k", true},  // a cut Kelvin sign is U+FFFD, then k
        {"\xE2\x84" "k", r + "k", true},
        {"\xE2\x84\xAA" "\x80", "k" + r, true},
        {"\xC4\xB0" "\x80", "i\u0307" + r, true},
        {"\xC4" "\xB0", "i", true},
        {"\xF0\x90\x80" "A", "a", true},
        {"\xF0\x90\x80" "A", r + "a", true},
        {"\xF0\x90\x80" "A", r + r + "a", false},  // three bytes, one maximal subpart
        {"a\x80\xBF" "b", r + r, true},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        SearchNeedle needle(c.query);
        EXPECT_EQ(reference_match(c.bytes, c.query), c.expected) << "reference: " << c.query;
        EXPECT_EQ(needle.found_in_bytes(c.bytes), c.expected) << c.query;
    }
}

// Random byte soup from the pieces the ASCII road treats specially, against the plain rule.
TEST(SearchMatch, RandomBytesAgreeWithThePlainRule) {
    const std::vector<std::string> pieces = {"a", "k", "K", "i", "I", "x", " ", "\x80", "\xBF", "\xC4", "\xB0",
                                             "\xC4\xB0", "\xE2", "\x84", "\xAA", "\xE2\x84\xAA", "\xE2\x84", "\xF0",
                                             "\x90", "\xF0\x90\x80", "\xC3\xA9", "\xCE\xA3", "\xFF", "\xED\xA0\x80"};
    const std::vector<std::string> queries = {"k", "ki", "ik", "a", "xk", "i", "ka", "kk", "ii", "aik", "\xC3\x89",
                                              "\xCF\x83", "\xEF\xBF\xBD", "i\xCC\x87"};
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 8);
    int disagreements = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string bytes;
        for (std::size_t n = length(random); n > 0; --n) bytes += pieces[pick(random)];
        for (const auto& query : queries) {
            bool expected = reference_match(bytes, query);
            if (SearchNeedle(query).found_in_bytes(bytes) != expected && ++disagreements < 20) {
                std::string hex;
                for (unsigned char b : bytes) hex += " " + std::to_string(b);
                ADD_FAILURE() << "bytes" << hex << " query " << query << " expected " << expected;
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// The text is searched a window at a time; a match that straddles a window's
// border, a needle longer than a window and a match in the last byte count the same.
TEST(SearchMatch, MatchesAcrossTheTextsLengthAgreeWithThePlainRule) {
    constexpr std::size_t kWindow = 64 * 1024;
    const std::string long_needle(3 * kWindow, 'q');
    struct Case {
        std::string haystack;
        std::string query;
        bool expected;
    };
    std::vector<Case> cases;
    for (std::size_t shift : {0u, 1u, 2u, 3u, 4u})
        cases.push_back({std::string(kWindow - shift, 'x') + "AbCd" + std::string(10, 'x'), "abcd", true});
    cases.push_back({std::string(kWindow - 2, 'x') + "AbC" + std::string(kWindow, 'x'), "abcd", false});
    cases.push_back({std::string(5 * kWindow, 'A') + "B", "ab", true});
    cases.push_back({std::string(5 * kWindow, 'A'), "ab", false});
    cases.push_back({"x" + std::string(long_needle.size(), 'Q') + "x", long_needle, true});
    cases.push_back({std::string(long_needle.size() - 1, 'Q') + "x" + std::string(long_needle.size() - 1, 'Q'), long_needle, false});
    cases.push_back({std::string(kWindow, 'x') + "\xE2\x84\xAA" "ELVIN", "kelvin", true});
    for (const auto& c : cases) {
        SearchNeedle needle(c.query);
        EXPECT_EQ(needle.found_in_text(c.haystack), c.expected) << c.haystack.size() << " / " << c.query.size();
        EXPECT_EQ(needle.found_in_bytes(c.haystack), c.expected) << c.haystack.size() << " / " << c.query.size();
        EXPECT_EQ(reference_match(c.haystack, c.query), c.expected) << "reference";
    }
}

// A long text of capitals used to take time growing with the square of its
// length (16 MB: about an hour); now it answers well within the test's time limit.
TEST(SearchMatch, ALongTextOfCapitalsIsSearchedInOnePass) {
    std::string capitals(16 * 1024 * 1024, 'A');
    EXPECT_FALSE(SearchNeedle("ab").found_in_text(capitals));
    capitals.back() = 'B';
    EXPECT_TRUE(SearchNeedle("ab").found_in_bytes(capitals));
    EXPECT_TRUE(SearchNeedle("AAAAB").found_in_text(capitals));
}

}  // namespace
}  // namespace pastorium::store
