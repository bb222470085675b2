// The owner's own STRING and TEXT forms against GDK's converters, which made
// them before: the same bytes for every text, and the same compound text
// wherever ours is the Latin-1 bytes.
// gtest first: X's None macro would rename one of its types.
#include <gtest/gtest.h>
// clang-format off
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

#include <random>

#include "platform/linux/x11_selection_text.h"

namespace pastorium::x11_test {
namespace {

using platform::linux_shell::latin1_form_of_utf8;

// Encodes one code point as UTF-8 by its range, in one to four bytes; U+00E9 gives 0xC0|(0xE9>>6)
// = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. Surrogates are never passed in, since mixed_texts skips
// them.
std::string utf8_of(char32_t point) {
    std::string out;
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
    return out;
}

// Texts mixing ASCII, line ends, controls, Latin-1 with C1, and characters past it.
std::vector<std::string> mixed_texts(bool latin1_only) {
    // A fixed seed makes every run test the same texts, so a failing text shows up again on the
    // next run.
    std::mt19937 random(20240611);
    const std::vector<char32_t> specials = {'\r', '\n', '\t', 0x01, 0x1B, 0x7F, 0x85, 0x9B, 0xA0, 0xFF};
    std::vector<std::string> texts = {"", "plain", "\r\n\r\r\n\n\r"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        int length = static_cast<int>(random() % 40);
        for (int j = 0; j < length; ++j) {
            char32_t point = 0;
            // With latin1_only, only cases 0 to 2 are drawn, so every point is below 0x100;
            // otherwise cases 3 to 5 add points past Latin-1.
            switch (random() % (latin1_only ? 3 : 6)) {
                // Printable ASCII, 0x20 to 0x7E. No case yields 0, so a text never holds a NUL
                // that would cut the C strings short.
                case 0: point = 0x20 + random() % 0x5F; break;
                case 1: point = specials[random() % specials.size()]; break;
                case 2: point = 0x80 + random() % 0x80; break;
                // The range ends at 0xD800 and case 4 starts at 0xE000, so surrogates are never
                // drawn.
                case 3: point = 0x100 + random() % (0xD800 - 0x100); break;
                case 4: point = 0xE000 + random() % (0xFFFE - 0xE000); break;
                default: point = 0x10000 + random() % (0x110000 - 0x10000); break;
            }
            text += utf8_of(point);
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

TEST(OwnersTextForms, StringIsByteForByteWhatGdkGave) {
    for (const std::string& text : mixed_texts(false)) {
        // Compared below through std::string(gdk), which stops at the first NUL; the generated
        // texts never contain one.
        gchar* gdk = gdk_utf8_to_string_target(text.c_str());
        ASSERT_NE(gdk, nullptr) << text;
        auto ours = latin1_form_of_utf8(text);
        ASSERT_TRUE(ours.has_value());
        // When the owner's form has no bytes of its own, the UTF-8 text itself stands as that
        // form, so this compares it with GDK's output.
        EXPECT_EQ(ours->bytes.value_or(text), std::string(gdk)) << text;
        g_free(gdk);
    }
}

TEST(OwnersTextForms, CompoundTextOfLatin1IsByteForByteWhatGdkGave) {
    GdkDisplay* display = gdk_display_get_default();
    for (const std::string& text : mixed_texts(true)) {
        auto ours = latin1_form_of_utf8(text);
        // Every Latin-1-only text must convert exactly; only then is our compound text expected to
        // equal GDK's.
        ASSERT_TRUE(ours && ours->exact) << text;
        GdkAtom encoding = GDK_NONE;
        gint format = 0;
        guchar* converted = nullptr;
        gint length = 0;
        ASSERT_TRUE(gdk_x11_display_utf8_to_compound_text(display, text.c_str(), &encoding, &format, &converted,
                                                          &length))
            << text;
        gchar* type = gdk_atom_name(encoding);
        EXPECT_STREQ(type, "COMPOUND_TEXT");
        EXPECT_EQ(format, 8);
        // length counts bytes, because the format is 8.
        EXPECT_EQ(ours->bytes.value_or(text),
                  std::string(reinterpret_cast<char*>(converted), static_cast<std::size_t>(length)))
            << text;
        g_free(type);
        gdk_x11_free_compound_text(converted);
    }
}

}  // namespace
}  // namespace pastorium::x11_test
