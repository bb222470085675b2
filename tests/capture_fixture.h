#pragma once
// Shared ground for the capture and transfer tests: the core started on the
// in-memory shell with the in-memory pasteboard, workspace and drag, capture
// either run by hand one pass at a time or by its own threads at a fast pace.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <stdexcept>

#include "app/capture_services.h"
#include "app/status_bar_services.h"
#include "capture/capture_pass.h"
#include "capture/capture_state.h"
#include "content/clip_content.h"
#include "capture/watcher.h"
#include "app_fixture.h"
#include "pixbuf_bytes.h"
#include "platform/memory/memory_platform.h"
#include "content/file_url.h"

namespace pastorium::capture_test {

using namespace app_test;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline constexpr std::string_view kText = "public.utf8-plain-text";
inline constexpr std::string_view kPng = "public.png";
inline constexpr std::string_view kTiff = "public.tiff";
inline constexpr std::string_view kFileUrl = "public.file-url";

// No threads: the test runs each pass itself.
inline capture::CaptureOptions by_hand() {
    capture::CaptureOptions options;
    options.start_threads = false;
    return options;
}

// Threads at a fast pace; `settle()` waits for them.
inline capture::CaptureOptions fast_threads() {
    capture::CaptureOptions options;
    options.poll_interval = std::chrono::milliseconds(5);
    options.settle = std::chrono::milliseconds(5);
    return options;
}

// Short drag-file lives; samples back to back when the test runs the passes
// itself, else far enough apart for the fast watch to see each one.
inline Timings test_timings(const capture::CaptureOptions& options) {
    Timings timings;
    timings.drag_file_lifetime = std::chrono::milliseconds(200);
    timings.sample_pause = std::chrono::milliseconds(options.start_threads ? 150 : 0);
    return timings;
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }


inline Bytes encode_picture(int width, int height, const char* format) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    return test_support::save_and_release(pixbuf, format);
}

// A bottom-up 24-bit DIB (no file header) of one colour.
inline Bytes make_dib(std::int32_t width, std::int32_t height) {
    std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
    Bytes dib(40 + row * static_cast<std::uint32_t>(std::abs(height)), 0x40);
    auto put = [&](std::size_t at, std::uint32_t value, int width_bytes) {
        for (int i = 0; i < width_bytes; ++i) dib[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(height), 4);
    put(12, 1, 2);
    put(14, 24, 2);
    for (std::size_t at : {16u, 20u, 24u, 28u, 32u, 36u}) put(at, 0, 4);
    return dib;
}

class CaptureTest : public AppTest {
protected:
    void start_capture(capture::CaptureOptions options, std::optional<Timings> timings = std::nullopt) {
        replace_shell();
        platform_ = platform::register_memory_platform(*app_);
        auto services = quiet_services();
        services.timings = timings ? *timings : test_timings(options);
        app::status_bar_start_services(services);
        app::capture_start_services(services, options);
        auto started = app::setup_app(app_, services);
        ASSERT_TRUE(started.ok()) << started.error();
        // A change made before the watch's first look is never captured: wait for it.
        if (options.start_threads) settle();
    }

    capture::CaptureState& capture_state() { return *app_->state<capture::CaptureState>(); }
    platform::MemoryPasteboard& pasteboard() { return *platform_.pasteboard; }
    platform::MemoryWorkspace& workspace() { return *platform_.workspace; }
    platform::MemoryTray& tray() { return *platform_.tray; }

    // Another application's copy.
    void offer(std::vector<std::pair<std::string, std::optional<Bytes>>> entries) {
        platform_.pasteboard->replace_offer(std::move(entries));
    }
    void copy_text(std::string_view text, std::vector<std::string> extra_types = {}) {
        std::vector<std::pair<std::string, std::optional<Bytes>>> entries;
        entries.emplace_back(std::string(kText), bytes_of(text));
        for (auto& type : extra_types) entries.emplace_back(std::move(type), Bytes{});
        offer(std::move(entries));
    }
    // Brings an application with this name to the front (a new pid per name).
    void front(const std::optional<std::string>& name) {
        if (!name) {
            workspace().clear_front();
            return;
        }
        auto [it, added] = pids_.emplace(*name, static_cast<std::int32_t>(5000 + pids_.size()));
        if (added) workspace().launch(it->second, *name);
        workspace().bring_to_front(it->second);
    }
    std::int32_t pid_of(const std::string& name) { return pids_.at(name); }

    // One pass of the worker, as after a notice.
    void pass() {
        capture::capture_pass(*app_, capture_state(), pasteboard(), workspace());
    }
    void settle() { ASSERT_TRUE(capture::wait_until_settled(*app_, std::chrono::seconds(20))); }

    std::vector<Json> payloads(const std::string& event) {
        std::vector<Json> out;
        for (const auto& emitted : app_->events())
            if (emitted.name == event) out.push_back(emitted.payload);
        return out;
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto held = db().lock();
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(held->raw(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                auto text = reinterpret_cast<const char*>(sqlite3_column_blob(statement, i));
                row.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return out;
    }
    std::int64_t item_count() { return scalar("SELECT COUNT(*) FROM items"); }

    platform::MemoryPlatform platform_;
    std::map<std::string, std::int32_t> pids_;
};

}  // namespace pastorium::capture_test
