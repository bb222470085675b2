#pragma once
// The files behind a drag out of the window: the drag-cache folder, the
// temporary picture file of a picture copy and its removal after the drag,
// and which of a file copy's paths still exist.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "content/picture_format.h"

namespace pastorium::transfer {

// `app_data_dir`/drag-cache, created with any missing parents; always a real
// folder (a link in its place is replaced, never followed).
Result<std::filesystem::path> drag_cache_dir(const std::filesystem::path& app_data_dir);

// Removes the regular files (links followed; the link is what goes) in the
// folder; sub-folders stay. Every error is ignored and the next entry tried.
void clear_drag_cache(const std::filesystem::path& cache_dir);

// "pastorium-<id>.<extension of the kind>"; a DIB is written as a BMP file.
std::string drag_file_name(std::int64_t id, content::ImageKind kind);

// Writes the picture as the copy's drag file (a DIB wrapped as BMP, the other
// kinds unchanged) and answers its path; "unreadable image" for unknown bytes
// or a DIB under 40 bytes, or the file system's error text. A link in the
// file's place is replaced, and no partial file is ever left.
Result<std::filesystem::path> write_drag_file(std::span<const std::uint8_t> picture,
                                             const std::filesystem::path& cache_dir, std::int64_t id);

// The paths whose metadata can be read (links followed), in order.
std::vector<std::string> keep_existing_paths(const std::vector<std::string>& paths);

// The drag's end callback: hands each path to the process's one reaper, which
// removes it `delay` later by name inside its folder, opened without following
// links (a folder swapped for a link meanwhile keeps its target's files).
// Removal errors are ignored; a file whose removal never ran is swept at the
// next start.
std::function<void()> drag_finished_callback(std::vector<std::filesystem::path> removal_list,
                                             std::chrono::milliseconds delay);

}  // namespace pastorium::transfer
