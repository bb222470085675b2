/*
 * Turns shortcut texts into ShortcutKeys and back in two forms: the page's form, whose key is a
 * KeyboardEvent.code name, and the XDG trigger form, whose key is a keysym and which also takes
 * desktops' own spellings. Both parsers cut the text with split_at_plus and run it through
 * parse_keys; they differ only in how a modifier name and the final key are looked up. key_named
 * is the one place that maps a code name to its canonical code and keysym, and trigger_key_named
 * sends every spelling it accepts back through it. take_shortcut_state filters presses and
 * releases through a caller's ShortcutBurst.
 */
#include "platform/global_shortcut.h"

#include <array>
#include <utility>
#include <vector>

#include "common/unicode.h"

namespace pastorium::platform {
namespace {

using unicode::ascii_lower;

// Strips only spaces and tabs, at both ends; a part of nothing but spaces becomes empty, and an
// empty part matches no modifier or key.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Expects text already lowercased; parse_keys passes ascii_lower of each part.
std::optional<std::uint8_t> modifier_named(const std::string& lower) {
    if (lower == "control" || lower == "ctrl") return kModifierControl;
    if (lower == "alt") return kModifierAlt;
    if (lower == "shift") return kModifierShift;
    if (lower == "super" || lower == "meta") return kModifierSuper;
    return std::nullopt;
}

// Code names that are neither letters, digits nor function keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 39> kNamedKeys = {{
    {"Backquote", "grave"},       {"Space", "space"},          {"Minus", "minus"},
    {"Equal", "equal"},           {"BracketLeft", "bracketleft"}, {"BracketRight", "bracketright"},
    {"Backslash", "backslash"},   {"Semicolon", "semicolon"},  {"Quote", "apostrophe"},
    {"Comma", "comma"},           {"Period", "period"},        {"Slash", "slash"},
    {"IntlBackslash", "less"},    {"ArrowUp", "Up"},           {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},        {"ArrowRight", "Right"},     {"Enter", "Return"},
    {"Tab", "Tab"},               {"Escape", "Escape"},        {"Backspace", "BackSpace"},
    {"Delete", "Delete"},         {"Insert", "Insert"},        {"Home", "Home"},
    {"End", "End"},               {"PageUp", "Prior"},         {"PageDown", "Next"},
    {"PrintScreen", "Print"},     {"ScrollLock", "Scroll_Lock"}, {"Pause", "Pause"},
    {"NumpadAdd", "KP_Add"},      {"NumpadSubtract", "KP_Subtract"}, {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"}, {"NumpadDecimal", "KP_Decimal"}, {"NumpadEnter", "KP_Enter"},
    {"ContextMenu", "Menu"},      {"NumpadEqual", "KP_Equal"}, {"NumpadComma", "KP_Separator"},
}};

// The key's canonical code name and keysym, whatever the letter case given.
std::optional<std::pair<std::string, std::string>> key_named(std::string_view name) {
    // Lowercasing once makes every comparison below ignore case: "keyk", "KEYK" and "KeyK" all
    // give ("KeyK", "k").
    std::string lower = ascii_lower(name);
    auto suffix_after = [&](std::string_view prefix) -> std::optional<std::string> {
        // The suffix must be non-empty, so a bare "key" or "f" gets none here and is looked up in
        // kNamedKeys instead.
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0)
            return lower.substr(prefix.size());
        return std::nullopt;
    };
    // For letters the code takes the upper-case letter and the keysym the lower-case one.
    if (auto letter = suffix_after("key"); letter && letter->size() == 1 && (*letter)[0] >= 'a' && (*letter)[0] <= 'z')
        return std::pair{"Key" + std::string(1, static_cast<char>((*letter)[0] - 'a' + 'A')), *letter};
    if (auto digit = suffix_after("digit"); digit && digit->size() == 1 && (*digit)[0] >= '0' && (*digit)[0] <= '9')
        return std::pair{"Digit" + *digit, *digit};
    if (auto digit = suffix_after("numpad"); digit && digit->size() == 1 && (*digit)[0] >= '0' && (*digit)[0] <= '9')
        return std::pair{"Numpad" + *digit, "KP_" + *digit};
    // One or two digits with no leading zero, so "F0" and "F05" are refused; "f25" passes these
    // checks, fails the 1 to 24 range and then finds no entry in kNamedKeys.
    if (auto number = suffix_after("f"); number && !number->empty() && number->size() <= 2 &&
                                         number->find_first_not_of("0123456789") == std::string::npos &&
                                         (*number)[0] != '0') {
        int n = std::stoi(*number);
        if (n >= 1 && n <= 24) return std::pair{"F" + *number, "F" + *number};
    }
    // Each table code is lowercased for the match, so "arrowup" finds "ArrowUp", but the pair
    // returned keeps the table's own letter case.
    for (const auto& [code, keysym] : kNamedKeys)
        if (ascii_lower(code) == lower) return std::pair{std::string(code), std::string(keysym)};
    return std::nullopt;
}

// The parts between the "+" signs, without the spaces around them.
std::vector<std::string_view> split_at_plus(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        // Each '+' ends a part, so "Control+" gives the parts "Control" and "", and that empty
        // last part then names no key.
        auto plus = text.find('+', start);
        // When no '+' is left, a length of npos makes substr take the rest of the text.
        parts.push_back(trim_spaces(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return parts;
}

// Modifiers, then exactly one key that `key_of` knows.
template <class ModifierOf, class KeyOf>
std::optional<ShortcutKeys> parse_keys(std::string_view text, ModifierOf modifier_of, KeyOf key_of) {
    auto parts = split_at_plus(text);
    ShortcutKeys keys;
    // Every part but the last is a modifier; text with no '+' is a single part, a key with no
    // modifiers.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto modifier = modifier_of(ascii_lower(parts[i]));
        // Refuses unknown names and a modifier given twice: in "Ctrl+Control+KeyK" both names set
        // kModifierControl, so the second finds its bit already set.
        if (!modifier || (keys.modifiers & *modifier)) return std::nullopt;
        keys.modifiers |= *modifier;
    }
    // split_at_plus always yields at least one part, so back() always has one.
    auto key = key_of(parts.back());
    if (!key) return std::nullopt;
    keys.code = std::move(key->first);
    keys.keysym = std::move(key->second);
    return keys;
}

// The characters that keys other than letters and digits give on a US layout,
// as desktops write them in their descriptions of a trigger ("Ctrl+`").
constexpr std::array<std::pair<char, std::string_view>, 11> kKeyCharacters = {{
    {'`', "Backquote"}, {'-', "Minus"},     {'=', "Equal"}, {'[', "BracketLeft"}, {']', "BracketRight"},
    {'\\', "Backslash"}, {';', "Semicolon"}, {'\'', "Quote"}, {',', "Comma"},   {'.', "Period"},
    {'/', "Slash"},
}};

// Short names desktops give keys in their descriptions, and keysyms' other names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKeyAliases = {{
    {"esc", "Escape"}, {"del", "Delete"}, {"ins", "Insert"}, {"pgup", "PageUp"}, {"pgdown", "PageDown"},
    {"pgdn", "PageDown"}, {"page_up", "PageUp"}, {"page_down", "PageDown"},
}};

// A key named by its keysym, its code name, its character or a desktop's short name.
std::optional<std::pair<std::string, std::string>> trigger_key_named(std::string_view name) {
    // A single character may be a letter of either case, a digit or one of the US punctuation
    // keys: "`" gives ("Backquote", "grave"). Any other single character gives none.
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') return key_named("Key" + std::string(1, c));
        if (c >= '0' && c <= '9') return key_named("Digit" + std::string(1, c));
        for (const auto& [character, code] : kKeyCharacters)
            if (character == c) return key_named(code);
        return std::nullopt;
    }
    // Longer names are tried first as code names ("PageUp"), then as keypad keysyms, keysyms and
    // aliases, in that order.
    if (auto key = key_named(name)) return key;
    std::string lower = ascii_lower(name);
    // "KP_5" becomes "Numpad5", giving ("Numpad5", "KP_5"); any other four-letter "kp_" name gets
    // key_named's answer, which is none, and goes no further.
    if (lower.size() == 4 && lower.compare(0, 3, "kp_") == 0) return key_named("Numpad" + lower.substr(3));
    // Matches keysyms such as "Prior" or "grave" in any letter case and answers with the key of
    // that code.
    for (const auto& [code, keysym] : kNamedKeys)
        if (ascii_lower(keysym) == lower) return key_named(code);
    for (const auto& [alias, code] : kKeyAliases)
        if (alias == lower) return key_named(code);
    return std::nullopt;
}

}  // namespace

std::optional<ShortcutKeys> parse_shortcut(std::string_view text) {
    // Page texts name their key by code name only; characters, keysyms and aliases are read only
    // in portal triggers.
    return parse_keys(text, modifier_named, [](std::string_view name) { return key_named(name); });
}

// Modifiers are written in a fixed order whatever order was parsed: "shift+ctrl+keyk" reads back
// as "Control+Shift+KeyK".
std::string shortcut_text(const ShortcutKeys& keys) {
    std::string text;
    if (keys.modifiers & kModifierControl) text += "Control+";
    if (keys.modifiers & kModifierAlt) text += "Alt+";
    if (keys.modifiers & kModifierShift) text += "Shift+";
    if (keys.modifiers & kModifierSuper) text += "Super+";
    return text + keys.code;
}

// Same fixed order, with the keysym as key: Control with Backquote gives "CTRL+grave".
std::string portal_trigger(const ShortcutKeys& keys) {
    std::string text;
    if (keys.modifiers & kModifierControl) text += "CTRL+";
    if (keys.modifiers & kModifierAlt) text += "ALT+";
    if (keys.modifiers & kModifierShift) text += "SHIFT+";
    if (keys.modifiers & kModifierSuper) text += "LOGO+";
    return text + keys.keysym;
}

std::optional<ShortcutKeys> parse_portal_trigger(std::string_view text) {
    auto modifier_of = [](const std::string& lower) -> std::optional<std::uint8_t> {
        // "logo" is added to the page's modifier names so that the LOGO written by portal_trigger
        // reads back as Super.
        if (lower == "logo") return kModifierSuper;
        return modifier_named(lower);
    };
    return parse_keys(text, modifier_of, trigger_key_named);
}

bool take_shortcut_state(ShortcutBurst& burst, ShortcutState state, std::chrono::steady_clock::time_point now) {
    // A release passes only if the taken press's release has not passed yet: exchange sets
    // `released` and answers its old value. Since `released` starts true, a release before any
    // press is dropped.
    if (state == ShortcutState::released) return !std::exchange(burst.released, true);
    // A dropped press still moves last_press, so a steady flood keeps one burst going. Presses at
    // 0, 50, 120 and 300 ms: 0 is taken, 50 and 120 are dropped (each under 100 ms after the one
    // before), 300 is taken.
    bool within_burst = burst.last_press && now - *burst.last_press < kShortcutBurstGap;
    burst.last_press = now;
    if (within_burst) return false;
    // A taken press arms its release, so the first release after it passes.
    burst.released = false;
    return true;
}

}  // namespace pastorium::platform
