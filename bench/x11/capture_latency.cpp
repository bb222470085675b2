// From another client having set the X11 clipboard (xclip's return) to the "new-item" event, over
// the real X11 pasteboard, workspace and capture threads (no window, no page).
// Run by bench/capture_latency.sh inside an X session.
//
//     pastorium_capture_latency [COPIES] [INTERVAL_MS]
//
// The gaps between copies are drawn at random, uniformly from half to one and
// a half times INTERVAL_MS, so that copies land at every phase of the 250 ms
// poll; a fixed gap that is a multiple of it would land them all at one phase.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "app/capture_services.h"
#include "app/setup.h"
#include "app/status_bar_services.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/main_loop.h"
#include "platform/memory/memory_app.h"

extern char** environ;

namespace {

using namespace pastorium;
using Clock = std::chrono::steady_clock;

// A shell without a window: events are timed, main-thread steps go to GTK's loop.
class BenchShell : public platform::AppHandle {
public:
    explicit BenchShell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
    Result<void> emit(const std::string& event, const nlohmann::json&) override {
        if (event != "new-item") return success();
        std::lock_guard lock(mutex_);
        ++new_items_;
        last_new_item_ = Clock::now();
        changed_.notify_all();
        return success();
    }
    void run_on_main_thread(const std::function<void()>& step) override { platform::linux_shell::run_on_main_loop(step); }
    Result<std::filesystem::path> app_data_dir() override { return data_dir_; }
    std::shared_ptr<platform::Window> window(const std::string&) override { return nullptr; }
    void hide() override {}
    void exit(int) override {}

    // Waits for the next "new-item" after `seen` of them; its time, or none after the timeout.
    std::optional<Clock::time_point> wait_for_new_item(int seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return new_items_ > seen; })) return std::nullopt;
        return last_new_item_;
    }

private:
    std::filesystem::path data_dir_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int new_items_ = 0;
    Clock::time_point last_new_item_;
};

bool run_xclip(const std::filesystem::path& file) {
    std::string path = file.string();
    const char* argv[] = {"xclip", "-selection", "clipboard", "-i", path.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xclip", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);  // xclip forks to serve the selection and its parent returns
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0;
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    int copies = argc > 1 ? std::atoi(argv[1]) : 200;
    int interval_ms = argc > 2 ? std::atoi(argv[2]) : 500;
    gtk_init(&argc, &argv);

    char pattern[] = "/tmp/pastorium-latency-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::filesystem::path folder = pattern;
    auto shell = std::make_shared<BenchShell>(folder / "data");
    platform::linux_shell::register_linux_platform(*shell);
    auto services = app::default_start_services();
    services.write_diagnostic = [](std::string_view) {};
    app::status_bar_start_services(services);
    app::capture_start_services(services);
    if (auto started = app::setup_app(shell, services); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }

    int status = 0;
    std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::vector<double> latencies, spawn_times;
        int lost = 0;
        std::random_device seed_source;
        const unsigned seed = seed_source();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> gap_us(interval_ms * 500, interval_ms * 1500);
        auto next = Clock::now();
        for (int i = 0; i < copies; ++i) {
            next += std::chrono::microseconds(gap_us(random));
            std::filesystem::path file = folder / "copy.txt";
            std::ofstream(file) << "latency copy " << i << " " << std::chrono::system_clock::now().time_since_epoch().count();
            auto spawned = Clock::now();
            bool copied = run_xclip(file);
            auto started = Clock::now();
            spawn_times.push_back(std::chrono::duration<double, std::milli>(started - spawned).count());
            if (!copied) {
                std::fprintf(stderr, "xclip failed\n");
                status = 1;
                break;
            }
            auto arrived = shell->wait_for_new_item(i - lost, std::chrono::milliseconds(2000));
            if (!arrived) {
                ++lost;
            } else {
                latencies.push_back(std::chrono::duration<double, std::milli>(*arrived - started).count());
            }
            std::this_thread::sleep_until(next);
        }
        std::printf("copies %d, gaps %.0f-%.0f ms at random (seed %u), lost %d\n", copies, interval_ms * 0.5,
                    interval_ms * 1.5, seed, lost);
        std::printf("latency ms: median %.1f, p95 %.1f, min %.1f, max %.1f\n", percentile(latencies, 0.5),
                    percentile(latencies, 0.95), percentile(latencies, 0.0), percentile(latencies, 1.0));
        std::printf("xclip until it had set the selection: median %.1f ms, p95 %.1f ms (not counted above)\n",
                    percentile(spawn_times, 0.5), percentile(spawn_times, 0.95));
        std::printf("floor of the periods (250 ms poll, uniform phase, + 80 ms settle): median 205.0, p95 317.5\n");
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
        std::_Exit(lost > 0 ? 2 : status);
    }).detach();
    gtk_main();
    return 0;
}
