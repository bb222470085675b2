#pragma once
// Minisign signatures: the public key, the signature file, and the check of a
// file against both (Ed25519 over the file, or over its BLAKE2b-512 hash in
// the prehashed form, plus the global signature over the trusted comment).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pastorium::desktop {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The base64 text of a .pub file (comment line, key line).
Result<MinisignKey> parse_minisign_key(std::string_view pub_file_base64);
// The base64 text of a .minisig file (four lines).
Result<MinisignSignature> parse_minisign_signature(std::string_view minisig_file_base64);

// Checks the open file from its start against the signature and the key.
Result<void> verify_minisign_file(const MinisignKey& key, const MinisignSignature& signature, int fd);

// The key id as minisign prints it (16 upper-case hex digits).
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace pastorium::desktop
