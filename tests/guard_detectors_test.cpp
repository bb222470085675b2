#include <gtest/gtest.h>

#include <string>

#include "guard/detectors.h"

namespace pastorium::guard {
namespace {

const std::string kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
    "-----END PRIVATE KEY-----";
const std::string kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDdzCCAl+gAwIBAgIEAgAAuTANBgkqhkiG9w0BAQUFADBaMQsw\n"
    "-----END CERTIFICATE-----";
const std::string kCard = "4111111111111111";   // a well-known test number
const std::string kIban = "GB82WEST12345698765432";  // the standard's example

std::optional<GuardKind> kind(std::string_view text, bool iban = false) { return sensitive_kind(text, iban); }

TEST(GuardKind, CodesAndWireTexts) {
    EXPECT_EQ(static_cast<int>(GuardKind::Card), 0);
    EXPECT_EQ(static_cast<int>(GuardKind::PrivateKey), 1);
    EXPECT_EQ(static_cast<int>(GuardKind::ApiKey), 2);
    EXPECT_EQ(static_cast<int>(GuardKind::Iban), 3);
    for (auto [k, text] : {std::pair{GuardKind::Card, "card"}, {GuardKind::PrivateKey, "privateKey"},
                           {GuardKind::ApiKey, "apiKey"}, {GuardKind::Iban, "iban"}}) {
        EXPECT_EQ(guard_kind_text(k), text);
        EXPECT_EQ(guard_kind_from_text(text), k);
    }
    EXPECT_EQ(guard_kind_from_text("Card"), std::nullopt);
}

TEST(ApiKeyPrefixes, HaveTheTableForm) {
    int underscore = 0, hyphen = 0, dot = 0, bare = 0;
    for (auto prefix : api_key_prefixes) {
        char last = prefix.back();
        if (last == '_') ++underscore;
        else if (last == '-') ++hyphen;
        else if (last == '.') ++dot;
        else {
            ++bare;
            EXPECT_EQ(prefix.size(), 4u) << prefix;
        }
    }
    EXPECT_EQ(underscore, 11);
    EXPECT_EQ(hyphen, 7);
    EXPECT_EQ(dot, 1);
    EXPECT_EQ(bare, 3);
}

TEST(PrivateKey, FoundInsideBlankLinesAndWithANoteAfter) {
    EXPECT_EQ(kind("\n\n  " + kPrivateKey + "\n\n"), GuardKind::PrivateKey);
    EXPECT_EQ(kind(kPrivateKey + "\nkeep this safe"), GuardKind::PrivateKey);
    EXPECT_EQ(kind("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"), GuardKind::PrivateKey);
    EXPECT_EQ(kind("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF"), GuardKind::PrivateKey);
    EXPECT_EQ(kind("PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n"), GuardKind::PrivateKey);
}

TEST(PrivateKey, NotFoundInCertificatesPublicKeysOrAfterOtherText) {
    EXPECT_EQ(kind(kCertificate), std::nullopt);
    EXPECT_EQ(kind("-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n-----END PUBLIC KEY-----"),
              std::nullopt);
    EXPECT_EQ(kind("my key: " + kPrivateKey), std::nullopt);
    EXPECT_EQ(kind("-----begin PRIVATE KEY-----"), std::nullopt);
    EXPECT_EQ(kind("putty-user-key-file-3: ssh-rsa"), std::nullopt);
}

TEST(SensitiveKind, NeverExaminesMoreThan16384TrimmedBytes) {
    std::string padded = kPrivateKey + "\n" + std::string(16384 - kPrivateKey.size() - 1, 'x');
    ASSERT_EQ(padded.size(), 16384u);
    EXPECT_EQ(kind("\n " + padded + " \n"), GuardKind::PrivateKey);
    EXPECT_EQ(kind(padded + "x"), std::nullopt);
    EXPECT_EQ(kind(""), std::nullopt);
    EXPECT_EQ(kind(" \n\t "), std::nullopt);
}

TEST(SensitiveKind, SurroundingWhiteSpaceNeverHidesASecret) {
    EXPECT_EQ(kind("\xE2\x80\x83 " + kCard + "\n\xC2\xA0"), GuardKind::Card);
    EXPECT_EQ(kind("\t ghp_" + std::string(36, 'A') + "\r\n"), GuardKind::ApiKey);
    EXPECT_EQ(kind("  " + kIban + "\n", true), GuardKind::Iban);
}

struct CardCase {
    std::string text;
    bool card;
};
// ctest lists the case by its text, control and non-ASCII bytes escaped.
inline void PrintTo(const CardCase& c, std::ostream* out) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char byte : std::string(c.text)) {
        if (byte >= 0x21 && byte < 0x7f) *out << byte;
        else *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
    }
}

class CardTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(CardTest, Detects) {
    EXPECT_EQ(is_card_number(GetParam().text), GetParam().card) << GetParam().text;
    EXPECT_EQ(kind(GetParam().text) == GuardKind::Card, GetParam().card);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardTest,
    ::testing::Values(CardCase{"4111111111111111", true}, CardCase{"4111 1111 1111 1111", true},
                      CardCase{"4111-1111-1111-1111", true}, CardCase{"4111 -1111- 1111 1111", true},
                      CardCase{"4111  1111 1111 1111", false}, CardCase{"4111--1111-1111-1111", false},
                      CardCase{"-4111111111111111", false}, CardCase{"4111111111111111-", false},
                      CardCase{"4111111111111112", false},  // check digit wrong
                      CardCase{"0000000000000", false},     // passes Luhn, all the same
                      CardCase{"378282246310005", true},    // 15 digits
                      CardCase{"6011000990139424", true}, CardCase{"4222222222222", true},  // 13 digits
                      CardCase{"424242424242", false},                                      // 12 digits
                      CardCase{"42424242424242424242", false},                              // 20 digits
                      CardCase{"4111111111111111 card", false}, CardCase{"4111.1111.1111.1111", false},
                      CardCase{"", false}));

TEST(Luhn, WalksFromTheLastDigit) {
    EXPECT_TRUE(luhn_valid(std::vector<std::uint8_t>{}));
    EXPECT_TRUE(luhn_valid(std::vector<std::uint8_t>{0}));
    EXPECT_TRUE(luhn_valid(std::vector<std::uint8_t>{1, 8}));  // 1 doubled = 2, + 8
    EXPECT_FALSE(luhn_valid(std::vector<std::uint8_t>{8, 1}));
    EXPECT_TRUE(luhn_valid(std::vector<std::uint8_t>{5, 9}));  // 5 doubled = 10 - 9 = 1, + 9
    EXPECT_TRUE(luhn_valid(std::vector<std::uint8_t>{7, 9, 9, 2, 7, 3, 9, 8, 7, 1, 3}));
}

TEST(ApiKey, EveryPrefixNeedsSixteenAllowedCharacters) {
    for (auto prefix : api_key_prefixes) {
        std::string p(prefix);
        EXPECT_TRUE(is_api_key(p + "aB3-._aB3-._aB3-")) << p;
        EXPECT_EQ(kind(p + std::string(40, 'z')), GuardKind::ApiKey) << p;
        EXPECT_FALSE(is_api_key(p + std::string(15, 'a'))) << p;
        EXPECT_FALSE(is_api_key(p + "aaaaaaa+aaaaaaaa")) << p;
        EXPECT_FALSE(is_api_key(p + "aaaaaaaa aaaaaaaa")) << p;
        EXPECT_FALSE(is_api_key("x" + p + std::string(20, 'a'))) << p;
    }
}

TEST(ApiKey, LetterCaseOfThePrefixMatters) {
    EXPECT_FALSE(is_api_key("GHP_" + std::string(36, 'a')));
    EXPECT_FALSE(is_api_key("akia" + std::string(16, 'A')));
    EXPECT_FALSE(is_api_key("sg." + std::string(22, 'a')));
    EXPECT_TRUE(is_api_key("AKIA" + std::string(16, 'A')));
}

TEST(ApiKey, NoWhiteSpaceOfAnyKind) {
    EXPECT_FALSE(is_api_key("ghp_" + std::string(16, 'a') + "\xE2\x80\x8A" + "b"));  // hair space
    EXPECT_FALSE(is_api_key("ghp_" + std::string(16, 'a') + "\xC2\x85"));            // next line
}

TEST(Iban, OnlyWhenSwitchedOn) {
    EXPECT_EQ(kind(kIban, false), std::nullopt);
    EXPECT_EQ(kind(kIban, true), GuardKind::Iban);
    EXPECT_EQ(kind("GB82 WEST 1234 5698 7654 32", true), GuardKind::Iban);
    EXPECT_EQ(kind("gb82 west 1234 5698 7654 32", true), GuardKind::Iban);
    EXPECT_EQ(kind("DE89 3704 0044 0532 0130 00", true), GuardKind::Iban);
}

TEST(Iban, RejectsVariants) {
    EXPECT_FALSE(is_iban("GB82-WEST-1234-5698-7654-32"));
    EXPECT_FALSE(is_iban("GB82 WEST 1234 5698 7654 33"));
    EXPECT_FALSE(is_iban("GB82\tWEST12345698765432"));
    EXPECT_FALSE(is_iban("1B82WEST12345698765432"));
    EXPECT_FALSE(is_iban("GBX2WEST12345698765432"));
    EXPECT_FALSE(is_iban("GB82WEST1234"));                               // under 15
    EXPECT_FALSE(is_iban("GB82WEST123456987654321234567890123"));        // over 34
    EXPECT_FALSE(is_iban("GB82WEST12345698765432\xC3\xA9"));
}

TEST(SensitiveKind, TriesDetectorsInOrder) {
    // A card number is also 16 digits, but a key block beats everything.
    EXPECT_EQ(kind(kPrivateKey + "\n" + kCard, true), GuardKind::PrivateKey);
    // Digits only: card before IBAN (an IBAN needs letters, so no overlap), and no prefix.
    EXPECT_EQ(kind(kCard, true), GuardKind::Card);
    EXPECT_EQ(kind("hello world"), std::nullopt);
    EXPECT_EQ(kind("see " + kCard), std::nullopt);
}

}  // namespace
}  // namespace pastorium::guard
