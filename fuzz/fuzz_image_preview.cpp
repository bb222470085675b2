// Feeds arbitrary bytes to the picture preview: sniffing, the decoders behind
// it, the size plan, scaling and encoding. Any answer is fine; a crash is not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> stored(data, data + size);
    auto url = pastorium::transfer::make_image_preview(stored);
    if (url && url->rfind("data:image/", 0) != 0) __builtin_trap();
    return 0;
}
