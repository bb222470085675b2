#pragma once
// The built page, compressed with Brotli at build time and embedded in the
// program; nothing of it is ever read from the disk.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pastorium::platform::linux_shell {

struct EmbeddedAsset {
    const char* path;  // as the page asks for it: "/index.html", "/assets/index-<hash>.js"
    const char* media_type;
    std::span<const std::uint8_t> compressed;
    std::size_t size;
};

std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
    std::string media_type;
    std::vector<std::uint8_t> bytes;
};

// The file at this path, decompressed; none for a path outside the table.
std::optional<ServedAsset> find_asset(std::string_view path);

}  // namespace pastorium::platform::linux_shell
