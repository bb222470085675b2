#include "guard/detectors.h"

#include <string>
#include <vector>

#include "common/unicode.h"

namespace pastorium::guard {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 7468 begin line opening, and the ending every private-key label shares.
constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemPrivateKeyEnd = "PRIVATE KEY-----";
constexpr std::string_view kPuttyHeader = "PuTTY-User-Key-File-";

}  // namespace

const std::array<std::string_view, 22> api_key_prefixes = {
    // AI model providers
    "sk-ant-", "sk-proj-",
    // payment processor: live secret, live restricted, test secret
    "sk_live_", "rk_live_", "sk_test_",
    // code hosting: classic personal, OAuth, server-to-server, user-to-server; fine-grained
    "ghp_", "gho_", "ghs_", "ghu_", "github_pat_",
    // second code hosting
    "glpat-",
    // chat: bot, user, app
    "xoxb-", "xoxp-", "xapp-",
    // cloud provider: long-term and temporary access-key ids
    "AKIA", "ASIA",
    // second cloud provider
    "AIza",
    // package registries
    "npm_", "pypi-",
    // e-mail delivery
    "SG.",
    // e-commerce admin tokens
    "shpat_",
    // cloud hosting personal tokens
    "dop_v1_",
};

std::string_view guard_kind_text(GuardKind kind) {
    switch (kind) {
        case GuardKind::Card: return "card";
        case GuardKind::PrivateKey: return "privateKey";
        case GuardKind::ApiKey: return "apiKey";
        case GuardKind::Iban: return "iban";
    }
    return "card";
}

std::optional<GuardKind> guard_kind_from_text(std::string_view text) {
    for (GuardKind kind : {GuardKind::Card, GuardKind::PrivateKey, GuardKind::ApiKey, GuardKind::Iban})
        if (guard_kind_text(kind) == text) return kind;
    return std::nullopt;
}

bool luhn_valid(std::span<const std::uint8_t> digits) {
    unsigned sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        unsigned value = *it;
        if (doubled) {
            value *= 2;
            if (value > 9) value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool is_private_key(std::string_view trimmed) {
    if (trimmed.size() >= kPemBegin.size() && trimmed.starts_with(kPemBegin) &&
        trimmed.find(kPemPrivateKeyEnd) != std::string_view::npos)
        return true;
    return trimmed.size() >= kPuttyHeader.size() && trimmed.starts_with(kPuttyHeader);
}

bool is_card_number(std::string_view trimmed) {
    if (trimmed.empty()) return false;
    auto separator = [](char c) { return c == ' ' || c == '-'; };
    if (separator(trimmed.front()) || separator(trimmed.back())) return false;
    std::vector<std::uint8_t> digits;
    digits.reserve(19);
    char previous = 0;
    for (char c : trimmed) {
        if (is_ascii_digit(c)) {
            if (digits.size() == 19) return false;  // too many digits already
            digits.push_back(static_cast<std::uint8_t>(c - '0'));
        } else if (!separator(c) || c == previous) {
            return false;
        }
        previous = c;
    }
    if (digits.size() < 13) return false;
    bool all_same = true;
    for (auto d : digits) all_same = all_same && d == digits.front();
    if (all_same) return false;
    return luhn_valid(digits);
}

bool is_api_key(std::string_view trimmed) {
    if (unicode::contains_white_space(trimmed)) return false;
    auto allowed = [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_'; };
    for (std::string_view prefix : api_key_prefixes) {
        if (!trimmed.starts_with(prefix)) continue;
        std::string_view rest = trimmed.substr(prefix.size());
        if (rest.size() < 16) continue;
        bool clean = true;
        for (char c : rest) {
            if (!allowed(c)) {
                clean = false;
                break;
            }
        }
        if (clean) return true;
    }
    return false;
}

bool is_iban(std::string_view trimmed) {
    std::string compact;
    compact.reserve(34);
    for (char c : trimmed) {
        if (c == ' ') continue;
        if (compact.size() == 34) return false;
        compact += c;
    }
    if (compact.size() < 15) return false;
    for (char c : compact)
        if (!is_ascii_letter(c) && !is_ascii_digit(c)) return false;
    if (!is_ascii_letter(compact[0]) || !is_ascii_letter(compact[1]) || !is_ascii_digit(compact[2]) ||
        !is_ascii_digit(compact[3]))
        return false;
    std::string rearranged = compact.substr(4) + compact.substr(0, 4);
    unsigned remainder = 0;
    for (char c : rearranged) {
        if (is_ascii_digit(c)) {
            remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
        } else {
            char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            remainder = (remainder * 100 + static_cast<unsigned>(upper - 'A' + 10)) % 97;
        }
    }
    return remainder == 1;
}

std::optional<GuardKind> sensitive_kind(std::string_view text, bool iban_detection) {
    std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed.empty() || trimmed.size() > kMaxExaminedBytes) return std::nullopt;
    if (is_private_key(trimmed)) return GuardKind::PrivateKey;
    if (is_card_number(trimmed)) return GuardKind::Card;
    if (is_api_key(trimmed)) return GuardKind::ApiKey;
    if (iban_detection && is_iban(trimmed)) return GuardKind::Iban;
    return std::nullopt;
}

}  // namespace pastorium::guard
