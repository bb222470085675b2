// History-core benchmarks: search over 100,000 text copies beside SQLite's own
// LIKE scan of the same table, listing one page (and writing it as JSON) and the
// tab totals of an empty and of a 100,000-copy category, the same answers right after each of a run
// of copies (what the open window asks on every copy), and the prune with
// nothing due over the same table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "content/clip_content.h"
#include "store/database.h"
#include "store/items.h"
#include "store/rules.h"
#include "store/search.h"

namespace {

using namespace pastorium;

constexpr int kCopies = 100'000;
constexpr const char* kMissingNeedle = "zqxjvw";

// Text of about 250 bytes; every third one carries non-ASCII words when asked.
std::string make_text(std::mt19937& random, bool non_ascii) {
    static const char* ascii_words[] = {"clipboard", "history", "meeting", "notes", "address", "invoice",
                                        "Project",   "Update",  "deploy",  "server", "Monday", "report"};
    static const char* other_words[] = {"café", "Straße", "naïve", "ΟΔΟΣ", "доклад", "résumé", "İstanbul", "日本語"};
    std::string text;
    while (text.size() < 250) {
        if (non_ascii && random() % 3 == 0)
            text += other_words[random() % 8];
        else
            text += ascii_words[random() % 12];
        text += ' ';
    }
    return text;
}

struct BenchDatabase {
    std::filesystem::path folder;
    std::unique_ptr<Guarded<store::Connection>> db;
};

// A history of `copies` text copies (one in 20,000 pinned) under a name of its
// own, built once per run; the text tab has no item limit, as a user who keeps
// everything sets it.
Guarded<store::Connection>& database_named(const std::string& name, int copies, bool non_ascii) {
    static std::map<std::string, BenchDatabase> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return *found->second.db;

    BenchDatabase bench;
    bench.folder = std::filesystem::temp_directory_path() / ("pastorium-bench-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(bench.folder);
    std::filesystem::create_directories(bench.folder);
    auto connection = store::open_main_connection(bench.folder / "pastorium.db");
    if (!connection || !store::run_opening_steps(*connection)) std::abort();
    if (!connection->execute_batch("UPDATE settings SET max_items = NULL WHERE category = 'text'")) std::abort();
    (void)connection->execute_batch("BEGIN");
    std::mt19937 random(42);
    for (int i = 0; i < copies; ++i) {
        // A third of the copies carry non-ASCII text in the mixed run.
        std::string text = make_text(random, non_ascii && i % 3 == 0);
        auto insert = store::Statement::prepare(
            *connection,
            "INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES ('text', ?1, ?2, ?3, "
            "?4, ?5, ?6)");
        (void)insert->bind_blob(1, text);
        std::size_t cut = 80;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        (void)insert->bind_text(2, text.substr(0, cut));
        (void)insert->bind(3, static_cast<std::int64_t>(text.size()));
        (void)insert->bind(4, static_cast<std::int64_t>(random()));
        (void)insert->bind(5, std::int64_t{i % 20'000 == 7 ? 1 : 0});
        (void)insert->bind(6, std::int64_t{1'700'000'000} + i);
        if (!insert->execute()) std::abort();
    }
    (void)connection->execute_batch("COMMIT");
    bench.db = std::make_unique<Guarded<store::Connection>>(std::move(connection).value());
    auto& db = *bench.db;
    cache.emplace(name, std::move(bench));
    return db;
}

Guarded<store::Connection>& database(bool non_ascii) {
    return database_named(non_ascii ? "mixed" : "ascii", kCopies, non_ascii);
}

// An empty history, or one of 100,000 copies, that the copy benchmarks add to.
Guarded<store::Connection>& copied_into(std::int64_t copies) {
    return database_named("copies-" + std::to_string(copies), static_cast<int>(copies), false);
}

void BM_SearchItemsNoMatch(benchmark::State& state) {
    auto& db = database(state.range(0) != 0);
    for (auto _ : state) {
        auto found = store::search_items(db, std::nullopt, kMissingNeedle, 100);
        if (!found) state.SkipWithError(found.error().c_str());
        else if (!found->empty()) state.SkipWithError(("unexpected match: " + found->front().preview).c_str());
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(state.range(0) ? "a third non-ASCII" : "all ASCII");
}
BENCHMARK(BM_SearchItemsNoMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// SQLite's own case-insensitive scan of the same rows, for comparison.
void BM_SqliteLikeScan(benchmark::State& state) {
    auto& db = database(state.range(0) != 0);
    auto held = db.lock();
    for (auto _ : state) {
        auto scan = store::Statement::prepare(
            *held, "SELECT id FROM items WHERE preview LIKE ?1 OR CAST(data AS TEXT) LIKE ?1");
        (void)scan->bind_text(1, std::string("%") + kMissingNeedle + "%");
        auto rows = scan->execute();
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(state.range(0) ? "a third non-ASCII" : "all ASCII");
}
BENCHMARK(BM_SqliteLikeScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ListItemsFirstPage(benchmark::State& state) {
    auto& db = copied_into(state.range(0));
    for (auto _ : state) {
        auto page = store::list_items(db, "text", 100, 0);
        if (!page) state.SkipWithError(page.error().c_str());
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(std::to_string(state.range(0)) + " copies");
}
BENCHMARK(BM_ListItemsFirstPage)->Arg(0)->Arg(kCopies)->Unit(benchmark::kMicrosecond);

// The page of rows written as the answer's JSON, apart from reading it.
void BM_ListAnswerJson(benchmark::State& state) {
    auto& db = copied_into(kCopies);
    auto page = store::list_items(db, "text", 100, 0);
    if (!page) state.SkipWithError(page.error().c_str());
    for (auto _ : state) {
        std::string answer = store::serialize_item_list(*page);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ListAnswerJson)->Unit(benchmark::kMicrosecond);

void BM_Counts(benchmark::State& state) {
    auto& db = copied_into(state.range(0));
    for (auto _ : state) {
        auto totals = store::counts(db, "text");
        if (!totals || totals->count != state.range(0)) state.SkipWithError("wrong totals");
        benchmark::DoNotOptimize(totals);
    }
    state.SetLabel(std::to_string(state.range(0)) + " copies");
}
BENCHMARK(BM_Counts)->Arg(0)->Arg(kCopies)->Unit(benchmark::kMicrosecond);

// A copy is stored as capture stores it, then the open window's refresh is
// answered: the page of rows as JSON, then the totals. The iteration's time is
// the slower of the two answers (the copy itself is not timed); the counter
// "slowest" is the slowest answer over the run.
void BM_SlowestAnswerWhileCopying(benchmark::State& state) {
    auto& db = copied_into(state.range(0));
    std::mt19937 random(7);
    std::int64_t created = 1'800'000'000;
    double slowest = 0;
    for (auto _ : state) {
        auto item = content::make_captured_item(content::Text{make_text(random, false)});
        {
            auto held = db.lock();
            if (!store::insert_captured_item(*held, item, ++created)) state.SkipWithError("the copy was not stored");
        }
        auto started = std::chrono::steady_clock::now();
        auto page = store::list_items(db, "text", 100, 0);
        std::string answer = page ? store::serialize_item_list(*page) : std::string();
        auto listed = std::chrono::steady_clock::now();
        auto totals = store::counts(db, "text");
        auto counted = std::chrono::steady_clock::now();
        if (!page || !totals) state.SkipWithError("an answer failed");
        benchmark::DoNotOptimize(answer);
        double longer = std::max(std::chrono::duration<double>(listed - started).count(),
                                 std::chrono::duration<double>(counted - listed).count());
        slowest = std::max(slowest, longer);
        state.SetIterationTime(longer);
    }
    state.counters["slowest_us"] = slowest * 1e6;
    state.SetLabel(std::to_string(state.range(0)) + " copies before");
}
BENCHMARK(BM_SlowestAnswerWhileCopying)->Arg(0)->Arg(kCopies)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The prune that runs at start and after every capture, when no category has a
// keep-for time (the default): nothing is due, so it should cost next to nothing.
void BM_PruneExpiredNothingDue(benchmark::State& state) {
    auto& db = database(false);
    auto held = db.lock();
    for (auto _ : state) {
        auto pruned = store::prune_expired(*held, std::int64_t{1'800'000'000});
        if (!pruned || *pruned != 0) state.SkipWithError("the prune deleted copies");
        benchmark::DoNotOptimize(pruned);
    }
}
BENCHMARK(BM_PruneExpiredNothingDue)->Unit(benchmark::kMillisecond);

}  // namespace

