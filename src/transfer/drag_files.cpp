#include "transfer/drag_files.h"

#include <system_error>
#include <thread>

#include "common/threads.h"
#include "transfer/data_files.h"

namespace pastorium::transfer {

using content::ImageKind;

Result<std::filesystem::path> drag_cache_dir(const std::filesystem::path& app_data_dir) {
    return real_subfolder(app_data_dir, "drag-cache");
}

void clear_drag_cache(const std::filesystem::path& cache_dir) { remove_regular_files(cache_dir); }

std::string drag_file_name(std::int64_t id, ImageKind kind) {
    return "pastorium-" + std::to_string(id) + "." + std::string(content::image_file_extension(kind));
}

Result<std::filesystem::path> write_drag_file(std::span<const std::uint8_t> picture,
                                             const std::filesystem::path& cache_dir, std::int64_t id) {
    ImageKind kind = content::sniff_image_kind(picture);
    std::optional<std::vector<std::uint8_t>> bmp;
    std::span<const std::uint8_t> bytes = picture;
    if (kind == ImageKind::None) return make_error("unreadable image");
    if (kind == ImageKind::Dib) {
        bmp = content::dib_to_bmp(picture);
        if (!bmp) return make_error("unreadable image");
        bytes = *bmp;
    }
    std::filesystem::path path = cache_dir / drag_file_name(id, kind);
    RETURN_IF_ERROR(replace_file(path, bytes));
    return path;
}

std::vector<std::string> keep_existing_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        std::error_code error;
        auto status = std::filesystem::status(path, error);  // follows links; a broken one fails
        if (!error && std::filesystem::exists(status)) kept.push_back(path);
    }
    return kept;
}

void drag_file_reaper(const std::filesystem::path& path, std::chrono::milliseconds delay) {
    // sleep_until resumes after an interruption on its own.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + delay);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::function<void()> drag_finished_callback(std::vector<std::filesystem::path> removal_list,
                                             std::chrono::milliseconds delay) {
    return [removal_list = std::move(removal_list), delay] {
        for (const auto& path : removal_list) spawn_detached_or_abort(drag_file_reaper, path, delay);
    };
}

}  // namespace pastorium::transfer
