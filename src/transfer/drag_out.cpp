/*
 * Builds the drag payload of one stored copy. A file copy needs no files written. A picture copy
 * is first written to the drag cache, and that file is both what is dragged and what the reaper
 * later removes.
 */
#include "transfer/drag_out.h"

#include <fstream>
#include <iterator>

#include "common/i18n_error.h"
#include "common/icons.h"
#include "content/byte_order.h"
#include "content/clip_content.h"
#include "content/file_list.h"
#include "transfer/dib_thumbnail.h"
#include "transfer/drag_files.h"

namespace pastorium::transfer {
Result<DragOut> prepare_drag_out(const store::ItemPayload& payload, std::int64_t id, platform::AppHandle& app) {
    DragOut drag;
    if (payload.category == content::kCategoryFile) {
        ASSIGN_OR_RETURN(listed, content::parse_string_list(content::byte_view(payload.data)));
        // Paths that have disappeared since the copy was stored are dropped before dragging.
        drag.paths = keep_existing_paths(*listed);
        if (drag.paths.empty()) return make_error(make_i18n_error("error.drag.missing"));
        auto glyph = icons::icon_png();
        drag.drag_image.assign(glyph.begin(), glyph.end());
        return drag;
    }
    if (payload.category != content::kCategoryImage) return make_error(make_i18n_error("error.drag.windowOnly"));

    ASSIGN_OR_RETURN(data_dir, app.app_data_dir());
    ASSIGN_OR_RETURN(cache, drag_cache_dir(*data_dir));
    auto picture = content::byte_view(payload.data);
    ASSIGN_OR_RETURN(drag_file, write_drag_file(picture, *cache, id));
    if (auto thumbnail = dib_thumbnail_bmp(picture)) {
        drag.drag_image = std::move(*thumbnail);
    } else {
        // Without a thumbnail, the drag image is the written file's bytes, so a DIB is shown as
        // its BMP file.
        std::ifstream file(*drag_file, std::ios::binary);
        if (!file) return make_error(errno_text(errno));
        drag.drag_image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) return make_error(errno_text(errno));
    }
    drag.paths.push_back(drag_file->string());
    // A file copy leaves removal_list empty, so its paths are never removed.
    drag.removal_list.push_back(*drag_file);
    return drag;
}

}  // namespace pastorium::transfer
