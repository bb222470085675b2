/*
 * Looks a path up in the embedded table, "/" standing for "/index.html", and Brotli-decompresses
 * the match into a buffer of its recorded size.
 */
#include "platform/linux/web_assets.h"

#include <brotli/decode.h>

namespace pastorium::platform::linux_shell {

std::optional<ServedAsset> find_asset(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const auto& asset : embedded_assets()) {
        if (path != asset.path) continue;
        ServedAsset served{asset.media_type, std::vector<std::uint8_t>(asset.size)};
        std::size_t size = served.bytes.size();
        // A failed decode, or one that fills fewer bytes than recorded, gives none instead of a
        // cut-short file.
        if (BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size, served.bytes.data()) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            size != asset.size)
            return std::nullopt;
        return served;
    }
    return std::nullopt;
}

}  // namespace pastorium::platform::linux_shell
