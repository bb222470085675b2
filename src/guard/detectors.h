#pragma once
// The secret detectors: pure tests of one copied text for a private key, a
// payment card number, a service's API key or token, and (when switched on)
// an IBAN. They keep no state and read no settings.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pastorium::guard {

enum class GuardKind : std::uint8_t { Card = 0, PrivateKey = 1, ApiKey = 2, Iban = 3 };

inline constexpr std::size_t kMaxExaminedBytes = 16384;

// The wire texts: "card", "privateKey", "apiKey", "iban".
std::string_view guard_kind_text(GuardKind kind);
std::optional<GuardKind> guard_kind_from_text(std::string_view text);

// The published fixed beginnings of well-known services' secret keys and tokens.
extern const std::array<std::string_view, 22> api_key_prefixes;

// Trims `text`, then tries the private-key, card, API-key and (when
// `iban_detection` is on) IBAN detectors in that order.
std::optional<GuardKind> sensitive_kind(std::string_view text, bool iban_detection);

// Each takes the already trimmed text.
bool is_private_key(std::string_view trimmed);
bool is_card_number(std::string_view trimmed);
bool is_api_key(std::string_view trimmed);
bool is_iban(std::string_view trimmed);

// Digits are the values 0 to 9; an empty list is valid.
bool luhn_valid(std::span<const std::uint8_t> digits);

}  // namespace pastorium::guard
