#include "transfer/drag_files.h"

#include <fstream>
#include <system_error>
#include <thread>

namespace pastorium::transfer {

using content::ImageKind;

namespace {

std::string error_text(const std::error_code& error) { return error.message(); }

}  // namespace

Result<std::filesystem::path> drag_cache_dir(const std::filesystem::path& app_data_dir) {
    std::filesystem::path dir = app_data_dir / "drag-cache";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return make_error(error_text(error));
    return dir;
}

void clear_drag_cache(const std::filesystem::path& cache_dir) {
    std::error_code error;
    std::filesystem::directory_iterator entries(cache_dir, error);
    if (error) return;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return;
        std::error_code entry_error;
        if (std::filesystem::is_regular_file(it->path(), entry_error))
            std::filesystem::remove(it->path(), entry_error);
    }
}

std::string drag_file_name(std::int64_t id, ImageKind kind) {
    return "pastorium-" + std::to_string(id) + "." + std::string(content::image_file_extension(kind));
}

Result<std::filesystem::path> write_drag_bmp(std::span<const std::uint8_t> picture,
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
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return make_error(error_text(std::error_code(errno, std::generic_category())));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return make_error(error_text(std::error_code(errno ? errno : EIO, std::generic_category())));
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
        for (const auto& path : removal_list) std::thread(drag_file_reaper, path, delay).detach();
    };
}

}  // namespace pastorium::transfer
