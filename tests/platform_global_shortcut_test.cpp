// The shortcut texts the page writes, the XDG trigger form the portal speaks, and
// which of a desktop's presses reach the handler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace pastorium::platform {
namespace {

// Each case gives the text, whether it parses, and the expected modifier bits, key code and
// keysym. Parsing accepts spaces, any letter case and any modifier order. It refuses an empty or
// missing key, a repeated or unknown modifier, a modifier after the key, a multi-letter key, Key1,
// a Digit without its number, and an F number outside 1 to 24 or written with a leading zero.
TEST(ShortcutText, ParsesThePagesTextsAndRefusesTheRest) {
    struct Case {
        std::string text;
        bool parses;
        std::uint8_t modifiers = 0;
        std::string code, keysym;
    };
    const std::vector<Case> cases = {
        {"Control+Backquote", true, kModifierControl, "Backquote", "grave"},
        {"Control+Alt+Shift+KeyK", true, kModifierControl | kModifierAlt | kModifierShift, "KeyK", "k"},
        {"Super+Digit0", true, kModifierSuper, "Digit0", "0"},
        {"Alt+Space", true, kModifierAlt, "Space", "space"},
        {"Control+F24", true, kModifierControl, "F24", "F24"},
        {"F5", true, 0, "F5", "F5"},
        {"Shift+ArrowUp", true, kModifierShift, "ArrowUp", "Up"},
        {"Control+BracketLeft", true, kModifierControl, "BracketLeft", "bracketleft"},
        {"Alt+Numpad7", true, kModifierAlt, "Numpad7", "KP_7"},
        {" ctrl + ALT + keyk ", true, kModifierControl | kModifierAlt, "KeyK", "k"},
        {"Shift+Control+KeyA", true, kModifierControl | kModifierShift, "KeyA", "a"},
        {"Control+", false, 0, "", ""},
        {"", false, 0, "", ""},
        {"Control", false, 0, "", ""},
        {"+KeyK", false, 0, "", ""},
        {"Control++KeyK", false, 0, "", ""},
        {"Control+Control+KeyK", false, 0, "", ""},
        {"Hyper+KeyK", false, 0, "", ""},
        {"Control+KeyAB", false, 0, "", ""},
        {"Control+Key1", false, 0, "", ""},
        {"Control+F0", false, 0, "", ""},
        {"Control+F25", false, 0, "", ""},
        {"Control+F05", false, 0, "", ""},
        {"Control+KeyK+Alt", false, 0, "", ""},
        {"Control+Digit", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        auto keys = parse_shortcut(c.text);
        // Refused texts stop here, so their expected fields are never compared.
        ASSERT_EQ(keys.has_value(), c.parses);
        if (!keys) continue;
        EXPECT_EQ(keys->modifiers, c.modifiers);
        EXPECT_EQ(keys->code, c.code);
        EXPECT_EQ(keys->keysym, c.keysym);
    }
}

// The portal form writes modifiers in the fixed order CTRL, ALT, SHIFT, LOGO and names the key by
// its keysym. Reading it back gives the canonical text, so Shift+Control+KeyA returns as
// Control+Shift+KeyA, and meta becomes LOGO and then Super.
TEST(ShortcutText, ConvertsToThePortalsTriggerFormAndBack) {
    struct Case {
        std::string text, trigger, text_again;
    };
    const std::vector<Case> cases = {
        {"Control+Backquote", "CTRL+grave", "Control+Backquote"},
        {"Control+Alt+Shift+Super+KeyK", "CTRL+ALT+SHIFT+LOGO+k", "Control+Alt+Shift+Super+KeyK"},
        {"Shift+Control+KeyA", "CTRL+SHIFT+a", "Control+Shift+KeyA"},
        {"Super+Digit0", "LOGO+0", "Super+Digit0"},
        {"Alt+Space", "ALT+space", "Alt+Space"},
        {"F5", "F5", "F5"},
        {"Control+F24", "CTRL+F24", "Control+F24"},
        {"Shift+ArrowUp", "SHIFT+Up", "Shift+ArrowUp"},
        {"Control+PageUp", "CTRL+Prior", "Control+PageUp"},
        {"Control+Enter", "CTRL+Return", "Control+Enter"},
        {"Alt+Numpad7", "ALT+KP_7", "Alt+Numpad7"},
        {"Alt+NumpadAdd", "ALT+KP_Add", "Alt+NumpadAdd"},
        {"Control+Quote", "CTRL+apostrophe", "Control+Quote"},
        {"Control+IntlBackslash", "CTRL+less", "Control+IntlBackslash"},
        {" ctrl + meta + keyq ", "CTRL+LOGO+q", "Control+Super+KeyQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        auto keys = parse_shortcut(c.text);
        ASSERT_TRUE(keys.has_value());
        EXPECT_EQ(portal_trigger(*keys), c.trigger);
        // The round trip starts from the trigger string, not from the parsed keys, so
        // parse_portal_trigger must rebuild the key code from the keysym alone.
        auto back = parse_portal_trigger(c.trigger);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(shortcut_text(*back), c.text_again);
        EXPECT_EQ(back->keysym, keys->keysym);
    }
}

// Desktops report triggers in their own words: abbreviations such as Ctrl, PgUp and Esc, Meta or
// Logo for Super, bare characters such as ` and ., and lower case. Each must map to a key the page
// knows, and shortcut_text then prints modifiers in the order Control, Alt, Shift, Super.
TEST(ShortcutText, ReadsADesktopsWordsForATriggerAndRefusesWhatNamesNoKey) {
    struct Case {
        std::string words;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"Ctrl+`", "Control+Backquote"},
        {"Meta+Shift+K", "Shift+Super+KeyK"},
        {"Ctrl+Alt+Space", "Control+Alt+Space"},
        {"Alt+PgUp", "Alt+PageUp"},
        {"Ctrl+Esc", "Control+Escape"},
        {"ctrl+alt+return", "Control+Alt+Enter"},
        {"Logo+KP_Add", "Super+NumpadAdd"},
        {"Ctrl + .", "Control+Period"},
        {"Shift+F12", "Shift+F12"},
        {"Control+KeyK", "Control+KeyK"},
        {"Super+7", "Super+Digit7"},
        {"", std::nullopt},
        {"CTRL+", std::nullopt},
        {"NUM+a", std::nullopt},
        {"Hyper+a", std::nullopt},
        {"Ctrl+Ctrl+a", std::nullopt},
        {"Strg+`", std::nullopt},
        {"Ctrl+\xc3\xbc", std::nullopt},
        {"Ctrl+ab", std::nullopt},
        {"CTRL+grave+ALT", std::nullopt},
        {"Ctrl+F25", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.words + "\"");
        auto keys = parse_portal_trigger(c.words);
        // These give no keys: an unknown modifier word, a repeated modifier, a multi-character or
        // unmapped key, a modifier after the key, and F25.
        ASSERT_EQ(keys.has_value(), c.text.has_value());
        if (keys) {
            EXPECT_EQ(shortcut_text(*keys), *c.text);
        }
    }
}

// Events as "P120" (pressed 120 ms after the start) or "R0"; a trailing "*" marks
// the ones handed to the handler.
TEST(ShortcutBurst, TakesTheFirstPressOfABurstAtOnceAndDropsTheRest) {
    // A burst is a run of presses, each less than 100 ms after the one before. So P1 then P101
    // splits into two bursts, P0 then P99 merges, and P90, P180 and P270 chain into one burst,
    // which lets P370 be taken. Only the first press of a burst reaches the handler. A release
    // reaches it only while a taken press still awaits one, so R30 and the flood's later releases
    // are dropped.
    struct Case {
        std::string name;
        std::vector<std::string> events;
    };
    std::vector<Case> cases = {
        {"one press and its release", {"P0*", "R80*"}},
        {"deliberate presses apart", {"P0*", "R60*", "P250*", "R300*", "P500*"}},
        {"a press held while the desktop repeats it", {"P0*", "P30", "P60", "R90*"}},
        {"a flood all at once", {"P0*", "R0*", "P0", "R0", "P0", "R0", "P1", "R1"}},
        {"a burst ends after a pause", {"P0*", "R0*", "P1", "R1", "P101*", "R101*"}},
        {"the pause counts from the burst's last press", {"P0*", "P90", "P180", "P270", "R271*", "P370*"}},
        {"a press just inside the pause is merged", {"P0*", "P99", "R99*"}},
        {"a release with no press taken", {"R0", "P10*", "R20*", "R30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutBurst burst;
        // The clock starts an hour past time_point's zero, so no event falls on the default time
        // point.
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        for (const auto& event : c.events) {
            SCOPED_TRACE(event);
            auto state = event[0] == 'P' ? ShortcutState::pressed : ShortcutState::released;
            auto at = start + std::chrono::milliseconds(std::stoi(event.substr(1)));
            // Every event goes in order into the same burst, and the trailing star alone decides
            // the expected answer.
            EXPECT_EQ(take_shortcut_state(burst, state, at), event.back() == '*');
        }
    }
}

}  // namespace
}  // namespace pastorium::platform
