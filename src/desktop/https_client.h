#pragma once
// HTTPS only, with the peer and host verified against the system's
// certificates (or, in tests, one CA file): the update manifest and packages.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace pastorium::desktop {

struct HttpsSettings {
    // Replaces the system's certificates; only tests set it.
    std::optional<std::filesystem::path> ca_file;
    std::chrono::seconds connect_timeout{15};
    // The whole transfer; a download also ends when nothing arrives for `stall_timeout`.
    std::chrono::seconds total_timeout{60};
    std::chrono::seconds stall_timeout{30};
};

// Whether the address parses and is https; the parser's text or why not.
Result<void> require_https(const std::string& address);

// The body of a GET, at most `limit` bytes.
Result<std::string> https_get_text(const std::string& address, const HttpsSettings& settings, std::size_t limit);

// Writes the body of a GET to `fd`, at most `limit` bytes.
Result<void> https_download(const std::string& address, const HttpsSettings& settings, int fd, std::size_t limit);

}  // namespace pastorium::desktop
