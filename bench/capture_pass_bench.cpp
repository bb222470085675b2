// One capture pass for a 1 KB text copy: from the worker taking the notice
// (after its 80 ms settle, which is left out) to the "new-item" event. The
// pass reads the in-memory pasteboard, runs the guard and stores the copy in
// a real database file.
//
// The argument is the history's size before the first pass (nine texts to a
// link). The text tab's count limit is lifted so that every row stays; a pass
// in a large history should cost what it costs in an empty one, since the
// repeat test and the limit step read no more than a few rows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/capture_services.h"
#include "app/setup.h"
#include "capture/capture_pass.h"
#include "capture/watcher.h"
#include "platform/memory/memory_app.h"
#include "platform/memory/memory_platform.h"
#include "store/database.h"

namespace {

using namespace pastorium;

void BM_CapturePassOneKilobyteText(benchmark::State& bench) {
    char pattern[] = "/tmp/pastorium-bench-capture-XXXXXX";
    if (!mkdtemp(pattern)) {
        bench.SkipWithError("mkdtemp failed");
        return;
    }
    std::filesystem::path folder(pattern);
    {
        auto app = std::make_shared<platform::MemoryApp>(folder / "data");
        auto platform = platform::register_memory_platform(*app);
        capture::CaptureOptions options;
        options.start_threads = false;  // the benchmark is the worker
        app::StartServices services;
        services.write_diagnostic = [](std::string_view) {};
        app::capture_start_services(services, options);
        if (!app::setup_app(app, services)) {
            bench.SkipWithError("setup failed");
            return;
        }
        const std::int64_t history = bench.range(0);
        {
            auto& store_state = *app->state<store::AppState>();
            auto held = store_state.db.lock();
            auto ok = held->execute_batch(
                "UPDATE settings SET max_items = NULL WHERE category = 'text';"
                "BEGIN;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(history) +
                ") INSERT INTO items (category, data, preview, bytes, hash, pinned, created) "
                "SELECT CASE WHEN i % 10 = 0 THEN 'link' ELSE 'text' END, CAST(printf('earlier copy %d "
                "with some words in it', i) AS BLOB), printf('earlier copy %d', i), 40, i, 0, 1700000000 + i FROM n WHERE i <= " +
                std::to_string(history) + ";"
                "COMMIT;");
            if (!ok) {
                bench.SkipWithError("seeding failed");
                return;
            }
        }
        auto& state = *app->state<capture::CaptureState>();
        std::size_t stored = 0;
        app->set_event_listener([&](const platform::EmittedEvent& event) {
            if (event.name == "new-item") ++stored;
        });
        std::string text;
        while (text.size() < 1024) text += "The quick brown fox jumps over the lazy dog; ";
        text.resize(1024);
        std::uint64_t serial = 0;
        for (auto _ : bench) {
            bench.PauseTiming();
            // A different copy each time, so the repeat test never skips it.
            std::string copy = text;
            std::string number = std::to_string(++serial);
            copy.replace(0, number.size(), number);
            platform.pasteboard->replace_contents({{"public.utf8-plain-text", {copy.begin(), copy.end()}}});
            app->clear_events();
            bench.ResumeTiming();
            capture::capture_pass(*app, state, *platform.pasteboard, *platform.workspace);
        }
        if (stored != static_cast<std::size_t>(bench.iterations())) bench.SkipWithError("a pass stored nothing");
        bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * 1024);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_CapturePassOneKilobyteText)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
