#pragma once
// What a drag out of the window carries for one stored copy.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/app_handle.h"
#include "store/items.h"

namespace pastorium::transfer {

struct DragOut {
    std::vector<std::string> paths;
    std::vector<std::uint8_t> drag_image;
    // The temporary files to remove once the drag is over.
    std::vector<std::filesystem::path> removal_list;
};

// A file copy drags its paths that still exist with the glyph as its image
// ("error.drag.missing" when none is left); a picture copy drags its file
// written to the drag cache, shown as a thumbnail (a DIB) or as itself. Other
// copies answer "error.drag.windowOnly".
Result<DragOut> prepare_drag_out(const store::ItemPayload& payload, std::int64_t id, platform::AppHandle& app);

}  // namespace pastorium::transfer
