// Feeds arbitrary bytes to the hand-written DIB code: the BMP file header, the
// drag thumbnail and the header-reading picture preview line.
#include <cstddef>
#include <cstdint>
#include <span>

#include "content/clip_content.h"
#include "transfer/dib_thumbnail.h"
#include "transfer/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto bmp = pastorium::content::dib_to_bmp(bytes)) {
        if (bmp->size() != size + 14) __builtin_trap();
    }
    if (auto thumbnail = pastorium::transfer::dib_thumbnail_bmp(bytes)) {
        std::uint32_t width = (*thumbnail)[18] | ((*thumbnail)[19] << 8);
        std::uint32_t height = (*thumbnail)[22] | ((*thumbnail)[23] << 8);
        if (width == 0 || height == 0 || width > 256 || height > 256) __builtin_trap();
    }
    (void)pastorium::content::image_preview(bytes);
    (void)pastorium::transfer::image_data_url(bytes);
    return 0;
}
