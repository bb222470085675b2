/*
 * Parses minisign public keys and signature files from base64 text, and checks a file against them
 * with libsodium. Each parser decodes the outer base64 into text, splits it into lines and checks
 * their count and prefixes. It then decodes the inner base64 lines and copies fixed offsets into
 * the structs. verify_minisign_file rereads the file from offset 0 and runs two Ed25519 checks:
 * one over the content (or its BLAKE2b-512 hash) and one over the signature followed by the
 * trusted comment.
 */
#include "desktop/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/file_calls.h"

namespace pastorium::desktop {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A legacy signature covers the whole file, which is read into memory.
constexpr std::size_t kLegacyLimit = 1u << 30;

// Decodes standard base64 while skipping CR and LF, into a buffer of text.size()/4*3+3 bytes (8
// characters leave room for 9). Input left unconsumed, such as trailing junk, counts as invalid.
// `what` names the input in the error text, and the vector is cut to the decoded length.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, const char* what) {
    if (sodium_init() < 0) return make_error("libsodium could not start");
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return make_error(std::string(what) + " is not valid base64");
    bytes.resize(length);
    return bytes;
}

// Splits at LF and drops one trailing CR per line. A final newline adds no empty line, so
// "a\r\nb\n" gives "a" and "b". An inner empty line is kept, which changes the line count that the
// parsers check.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An errno of 0 is replaced by EIO, so the message never reads as success.
Error read_error(int error) {
    return make_error("cannot read the downloaded update: " +
                      std::error_code(error ? error : EIO, std::generic_category()).message());
}

}  // namespace

// Prints the bytes from last to first, two digits each, so bytes 01 02 … 08 print as
// 0807060504030201.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        text += kHex[*it >> 4];
        text += kHex[*it & 15];
    }
    return text;
}

Result<MinisignKey> parse_minisign_key(std::string_view pub_file_base64) {
    auto file = decode_base64(pub_file_base64, "the update-signature public key");
    if (!file) return std::move(file).take_error();
    auto lines = split_lines(as_text(*file));
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return make_error("the update-signature public key is not a minisign public key file");
    auto key = decode_base64(lines[1], "the update-signature public key's key line");
    if (!key) return std::move(key).take_error();
    // The 42 bytes are the algorithm "Ed", then the 8-byte key id at offset 2 and the 32-byte
    // public key at offset 10, as the copies below take them.
    if (key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
        return make_error("the update-signature public key is not an Ed25519 minisign key");
    MinisignKey parsed;
    std::memcpy(parsed.key_id.data(), key->data() + 2, 8);
    std::memcpy(parsed.public_key.data(), key->data() + 10, 32);
    return parsed;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view minisig_file_base64) {
    auto file = decode_base64(minisig_file_base64, "the update's signature");
    if (!file) return std::move(file).take_error();
    auto lines = split_lines(as_text(*file));
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return make_error("the update's signature is not a minisign signature file");
    auto signature = decode_base64(lines[1], "the update's signature line");
    if (!signature) return std::move(signature).take_error();
    auto global = decode_base64(lines[3], "the update's global signature");
    if (!global) return std::move(global).take_error();
    // The 74 bytes are a 2-byte algorithm, an 8-byte key id and a 64-byte signature.
    if (signature->size() != 74 || global->size() != 64)
        return make_error("the update's signature has the wrong length");
    MinisignSignature parsed;
    std::string_view algorithm = as_text(*signature).substr(0, 2);
    // "ED" marks the prehashed form and "Ed" the form signed over the whole file;
    // verify_minisign_file branches on this flag.
    if (algorithm == "ED")
        parsed.prehashed = true;
    else if (algorithm == "Ed")
        parsed.prehashed = false;
    else
        return make_error("the update's signature uses an unknown algorithm");
    std::memcpy(parsed.key_id.data(), signature->data() + 2, 8);
    std::memcpy(parsed.signature.data(), signature->data() + 10, 64);
    parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::memcpy(parsed.global_signature.data(), global->data(), 64);
    return parsed;
}

Result<void> verify_minisign_file(const MinisignKey& key, const MinisignSignature& signature, int fd) {
    if (sodium_init() < 0) return make_error("libsodium could not start");
    // Key ids are compared before any file is read, so a wrong key gets an error that names both
    // ids.
    if (signature.key_id != key.key_id)
        return make_error("the update was signed with another key (key id " + minisign_key_id_text(signature.key_id) +
                          ", expected " + minisign_key_id_text(key.key_id) + ")");
    const FileCalls& calls = file_calls();
    // Rewinds so that the whole file is read, even when the caller has just written it through the
    // same descriptor.
    if (calls.lseek(fd, 0, SEEK_SET) < 0) return read_error(errno);

    std::vector<std::uint8_t> message;
    crypto_generichash_state hash;
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    // Reads 64 KiB at a time. The prehashed form feeds each chunk to the hash, so memory stays
    // flat. The legacy form keeps the whole file and stops past 1 GiB.
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
        ssize_t got = retry_interrupted([&] { return calls.read(fd, chunk.data(), chunk.size()); });
        if (got < 0) return read_error(errno);
        if (got == 0) break;
        if (signature.prehashed) {
            crypto_generichash_update(&hash, chunk.data(), static_cast<std::size_t>(got));
        } else {
            if (message.size() + static_cast<std::size_t>(got) > kLegacyLimit)
                return make_error("the update is too large for its signature form");
            message.insert(message.end(), chunk.begin(), chunk.begin() + got);
        }
    }
    if (signature.prehashed) {
        // In the prehashed form the message that is verified is the 64-byte digest, not the file.
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&hash, message.data(), message.size());
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.public_key.data()) != 0)
        return make_error("the update's signature does not match the downloaded package");

    // The global signature covers the 64 signature bytes followed by the trusted comment. A
    // changed comment therefore fails here even after the file check has passed.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.public_key.data()) != 0)
        return make_error("the update signature's trusted comment does not match its global signature");
    return success();
}

}  // namespace pastorium::desktop
