// The STRING and TEXT forms of the program's own text: Latin-1 as GDK gives
// it (the expected bytes were taken from GDK 3.24's gdk_utf8_to_string_target
// and, for the exact cases, its compound text), and stopping on request.
#include <gtest/gtest.h>

#include "platform/linux/x11_selection_text.h"

namespace pastorium::platform::linux_shell {
namespace {

using namespace std::string_literals;

TEST(Latin1Form, IsGdksStringFormAndSaysWhenItIsExact) {
    struct Case {
        const char* name;
        std::string utf8;
        std::optional<std::string> bytes;  // none: the text's own bytes
        bool exact;
    };
    const Case cases[] = {
        {"plain ASCII is the text itself", "plain words\tand\nlines", std::nullopt, true},
        {"empty", "", std::nullopt, true},
        {"Latin-1 letters as single bytes", "na\xC3\xAFve caf\xC3\xA9", "na\xEFve caf\xE9", true},
        {"the upper edge of Latin-1", "\xC3\xBF\xC2\xA0nbsp", "\xFF\xA0nbsp", true},
        {"CR and CR LF become LF", "a\r\nb\rc\n\rd", "a\nb\nc\n\nd", true},
        {"CR CR LF is two lines", "\r\r\n", "\n\n", true},
        {"C0 controls but tab and LF, and DEL, are left out", "tab\tbell\x07" "del\x7F" "esc\x1B[1m", "tab\tbelldelesc[1m",
         true},
        {"C1 controls are left out", "\xC2\x85next\xC2\x9B csi", "next csi", true},
        {"past Latin-1 as a four-digit escape", "\xE2\x82\xAC euro", "\\u20ac euro", false},
        {"past the basic plane as an eight-digit escape", "\xF0\x9F\x98\x80 emoji", "\\U0001f600 emoji", false},
        {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97", "\\u6f22\\u5b57", false},
        {"everything up to the first NUL", "before\0after"s, "before", true},
        {"a NUL after Latin-1", "\xC3\xA9\0\xE2\x82\xAC"s, "\xE9", true},
        {"a byte that is not UTF-8 counts as U+FFFD", "a\xFF" "b", "a\\ufffdb", false},
        {"a cut sequence at the end", "a\xE2\x82", "a\\ufffd\\ufffd", false},
        {"an encoded surrogate is not UTF-8", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", false},
        {"an overlong form is not UTF-8", "\xC0\xAF", "\\ufffd\\ufffd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = latin1_form_of_utf8(c.utf8);
        ASSERT_TRUE(form.has_value());
        EXPECT_EQ(form->bytes, c.bytes);
        EXPECT_EQ(form->exact, c.exact);
    }
}

TEST(Latin1Form, LongTextsAreWholeAcrossTheStopChecks) {
    // Two-byte letters across the 1 MiB marks between two looks at the stop request.
    std::string accented;
    for (int i = 0; i < 1'500'000; ++i) accented += "\xC3\xA9";
    auto form = latin1_form_of_utf8(accented);
    ASSERT_TRUE(form && form->bytes);
    EXPECT_EQ(*form->bytes, std::string(1'500'000, '\xE9'));

    std::string euros = std::string(3'000'000, 'x') + "\xE2\x82\xAC";
    form = latin1_form_of_utf8(euros);
    ASSERT_TRUE(form && form->bytes);
    EXPECT_EQ(*form->bytes, std::string(3'000'000, 'x') + "\\u20ac");
}

TEST(Latin1Form, StopsWhenAskedOnALongText) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(latin1_form_of_utf8(std::string(3'000'000, 'x'), stop.get_token()));
    EXPECT_FALSE(latin1_form_of_utf8("\xE2\x82\xAC" + std::string(3'000'000, 'x'), stop.get_token()));
    // A short text is made before the first look.
    EXPECT_TRUE(latin1_form_of_utf8("short", stop.get_token()));
}

}  // namespace
}  // namespace pastorium::platform::linux_shell
