/*
 * Manages the drag-cache folder and the picture files written into it for drags, and removes those
 * files after a drag ends. The callback from drag_finished_callback queues each path with a due
 * time in one process-wide DragFileReaper. The reaper's single detached thread takes entries in
 * time order and removes each one by name through remove_entry_by_name. The queue and its running
 * flag share one lock, and a condition variable wakes the thread when new entries arrive.
 */
#include "transfer/drag_files.h"

#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

#include "common/guarded.h"
#include "transfer/data_files.h"

namespace pastorium::transfer {

using content::ImageKind;

namespace {

using ReaperClock = std::chrono::steady_clock;

// Folder and name are kept apart so removal opens the folder and unlinks the name inside it.
struct DueRemoval {
    std::filesystem::path folder;
    std::string name;
};

struct ReaperQueue {
    // Ordered by due time; a multimap allows many files with the same time.
    std::multimap<ReaperClock::time_point, DueRemoval> due;
    bool thread_running = false;
};

// One thread removes every drag file when its time comes, however many drags end.
class DragFileReaper {
public:
    void schedule(const std::vector<std::filesystem::path>& paths, ReaperClock::time_point when) {
        auto queue = queue_.lock();
        for (const auto& path : paths) queue->due.emplace(when, DueRemoval{path.parent_path(), path.filename()});
        if (!queue->thread_running) {
            try {
                std::thread([this] { run(); }).detach();
                // The flag is set only after the thread exists; if creation throws, it stays false
                // and the next schedule tries again.
                queue->thread_running = true;
            } catch (const std::system_error&) {
                // Tried again at the next drag's end; the start-up sweep takes what is left.
            }
        }
        // Wakes the thread so it re-reads the earliest due time, which the new entries may have
        // moved.
        wake_.notify_one();
    }

private:
    DueRemoval next_due() {
        auto queue = queue_.lock();
        while (true) {
            if (queue->due.empty()) {
                queue.wait(wake_);
                continue;
            }
            auto first = queue->due.begin();
            if (first->first > ReaperClock::now()) {
                // After any wake, timed out or not, the loop starts over, since an earlier entry
                // may have arrived in the meantime.
                queue.wait_until(wake_, first->first);
                continue;
            }
            DueRemoval removal = std::move(first->second);
            queue->due.erase(first);
            return removal;
        }
    }

    void run() {
        while (true) {
            DueRemoval removal = next_due();
            // Runs after next_due has returned and its lock has gone out of scope, so slow file
            // calls do not hold up schedule.
            remove_entry_by_name(removal.folder, removal.name);
        }
    }

    Guarded<ReaperQueue> queue_;
    std::condition_variable wake_;
};

// Never destroyed: its thread runs until the process ends.
DragFileReaper& drag_file_reaper() {
    // Allocated and never deleted, so the `this` held by the detached thread stays valid until the
    // process exits.
    static auto* reaper = new DragFileReaper;
    return *reaper;
}

}  // namespace

Result<std::filesystem::path> drag_cache_dir(const std::filesystem::path& app_data_dir) {
    return real_subfolder(app_data_dir, "drag-cache");
}

void clear_drag_cache(const std::filesystem::path& cache_dir) { remove_regular_files(cache_dir); }

std::string drag_file_name(std::int64_t id, ImageKind kind) {
    // The same id and kind always give the same name, so a later drag of the copy replaces the
    // earlier file.
    return "pastorium-" + std::to_string(id) + "." + std::string(content::image_file_extension(kind));
}

Result<std::filesystem::path> write_drag_file(std::span<const std::uint8_t> picture,
                                             const std::filesystem::path& cache_dir, std::int64_t id) {
    ImageKind kind = content::sniff_image_kind(picture);
    std::optional<std::vector<std::uint8_t>> bmp;
    // bmp stays alive to the end of the function because bytes may point into it.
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
        // A path whose status fails, or is reported as absent, is dropped.
        auto status = std::filesystem::status(path, error);  // follows links; a broken one fails
        if (!error && std::filesystem::exists(status)) kept.push_back(path);
    }
    return kept;
}

std::function<void()> drag_finished_callback(std::vector<std::filesystem::path> removal_list,
                                             std::chrono::milliseconds delay) {
    return [removal_list = std::move(removal_list), delay] {
        // An empty list schedules nothing, so it never starts the reaper's thread.
        if (removal_list.empty()) return;
        // The due time counts from when the drag ends, not from when the callback was made.
        drag_file_reaper().schedule(removal_list, ReaperClock::now() + delay);
    };
}

}  // namespace pastorium::transfer
