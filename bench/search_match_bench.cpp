// The search matcher's worst case: one long text of capitals searched for a
// lower-case needle whose first letter is everywhere and whose second is
// nowhere. Beside it SQLite's LIKE over the same text, and the whole
// search_items command over one such stored copy.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "store/database.h"
#include "store/items.h"
#include "store/search.h"
#include "store/search_match.h"

namespace {

using namespace pastorium;

// 1 << 20 is 1,048,576 bytes, so the 100-megabyte argument is 104,857,600, which fits
// std::int64_t.
constexpr std::int64_t kMegabyte = 1 << 20;

// One shared buffer of 'A's, rebuilt only when the asked size differs. Another call with a new
// size reassigns it, so each benchmark fetches the reference once, before its loop.
const std::string& capitals(std::size_t size) {
    static std::string text;
    if (text.size() != size) text.assign(size, 'A');
    return text;
}

// Matched case-insensitively, 'a' meets every 'A' while 'b' never follows, so every position is
// tried and fails; a match would mean the matcher is wrong.
void BM_SearchNeedleCapitals(benchmark::State& state) {
    const std::string& text = capitals(static_cast<std::size_t>(state.range(0)));
    store::SearchNeedle needle("ab");
    for (auto _ : state) {
        bool found = needle.found_in_bytes(text);
        if (found) state.SkipWithError("unexpected match");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchNeedleCapitals)->Arg(kMegabyte)->Unit(benchmark::kMillisecond);
// At 100 MiB the benchmark is limited to a single iteration.
BENCHMARK(BM_SearchNeedleCapitals)->Arg(100 * kMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SqliteLikeCapitals(benchmark::State& state) {
    const std::string& text = capitals(static_cast<std::size_t>(state.range(0)));
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    sqlite3_stmt* like = nullptr;
    // The statement is prepared once; each iteration only rebinds the text, steps and resets.
    if (sqlite3_prepare_v2(db, "SELECT ?1 LIKE '%ab%'", -1, &like, nullptr) != SQLITE_OK) std::abort();
    for (auto _ : state) {
        // SQLITE_STATIC lets SQLite read the text without copying it; the static buffer outlives
        // every step.
        sqlite3_bind_text64(like, 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        // A result of 0 means LIKE found no "ab".
        if (sqlite3_step(like) != SQLITE_ROW || sqlite3_column_int(like, 0) != 0) state.SkipWithError("unexpected match");
        sqlite3_reset(like);
    }
    sqlite3_finalize(like);
    sqlite3_close(db);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteLikeCapitals)->Arg(kMegabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLikeCapitals)->Arg(100 * kMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond);

// search_items over every tab, with one stored copy of capitals.
void BM_SearchItemsCapitals(benchmark::State& state) {
    // The process id in the folder name keeps parallel runs from sharing a database.
    auto folder = std::filesystem::temp_directory_path() / ("pastorium-bench-capitals-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        auto connection = store::open_main_connection(folder / "pastorium.db");
        if (!connection || !store::run_opening_steps(*connection)) std::abort();
        auto insert = store::Statement::prepare(
            *connection,
            "INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES ('text', ?1, 'AAAA', ?2, 1, 0, 1)");
        const std::string& text = capitals(static_cast<std::size_t>(state.range(0)));
        if (!insert || !insert->bind_blob(1, text) || !insert->bind(2, state.range(0)) || !insert->execute()) std::abort();
        Guarded<store::Connection> db(std::move(connection).value());
        for (auto _ : state) {
            // The search is limited to 100 results; an empty result list is the only correct
            // answer.
            auto found = store::search_items(db, std::nullopt, "ab", 100);
            if (!found || !found->empty()) state.SkipWithError("search failed or matched");
            benchmark::DoNotOptimize(found);
        }
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchItemsCapitals)->Arg(kMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
