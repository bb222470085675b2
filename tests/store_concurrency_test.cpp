// Commands, capture-like inserts and retention passes share the one `db` lock:
// hammered from several threads they must neither crash nor deadlock, and the
// database must come out whole and consistent.
#include <atomic>
#include <random>
#include <thread>

#include "app_fixture.h"
#include "store/items.h"
#include "store/rules.h"

namespace pastorium::app_test {
namespace {

class ConcurrencyTest : public AppTest {};

// What capture does under the lock for a new copy: insert, limits, keep-for rule.
void insert_like_capture(store::AppState& state, std::mt19937& random, std::int64_t now) {
    // The category comes from the worker's own generator; file copies name paths that do not
    // exist, and other copies contain "words" so the workers' search_items can match them.
    static const char* categories[] = {"text", "link", "file", "image"};
    std::string category = categories[random() % 4];
    std::string data = category == "file" ? R"(["/nonexistent/a","/nonexistent/b"])"
                                          : "copy " + std::to_string(random()) + " with some words";
    auto held = state.db.lock();
    // When the lock reports poisoned, the insert is skipped instead of failing the worker.
    if (held.poisoned()) return;
    // Creation time is backdated by 0 to 7199 s, up to twice the 3600 s keep-for, so some copies
    // are already expired; the results of both rule passes are discarded, so they never count as
    // failures here.
    insert_copy(held->raw(), std::move(Copy(category, data)).at(now - static_cast<std::int64_t>(random() % 7200)));
    (void)store::enforce_limits(*held, category);
    (void)store::prune_expired(*held, now);
}

TEST_F(ConcurrencyTest, CommandsInsertsAndRetentionInterleaveSafely) {
    start_ok();
    // A fixed clock makes the workers' now and the final cutoff agree: 1,800,000,000 - 3600 =
    // 1,799,996,400.
    clock::set_fixed(1'800'000'000);
    // Text and link get 60 copies and 3600 s, image 1 MB, so inserts keep tripping limits.
    exec("UPDATE settings SET max_items = 60, keep_secs = 3600 WHERE category IN ('text', 'link');"
         "UPDATE settings SET max_mb = 1 WHERE category = 'image'");
    auto state_ptr = state();
    store::AppState& app_state = *state_ptr;

    // 6 workers × 400 operations gives 2400 calls racing the retention thread.
    constexpr int kWorkers = 6;
    constexpr int kOperations = 400;
    std::atomic<int> failures{0};
    std::atomic<bool> stop_retention{false};

    // Loops retention_pass with no pause until every worker has finished, so it contends for the
    // lock throughout.
    std::thread retention([&] {
        while (!stop_retention.load()) store::retention_pass(*app_);
    });
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&, worker] {
            // Fixed, distinct seeds give each thread the same operation sequence on every run.
            std::mt19937 random(static_cast<unsigned>(worker * 7919 + 1));
            for (int i = 0; i < kOperations; ++i) {
                std::string category = i % 2 ? "text" : "link";
                // Values 0 to 5 pick cases 0 to 5 and 6 falls to default, roughly one in seven
                // each.
                switch (random() % 7) {
                    case 0: insert_like_capture(app_state, random, clock::now()); break;
                    case 1: {
                        auto answer = dispatch(app_, "list_items", R"({"category":")" + category + R"(","limit":100,"offset":0})");
                        if (!answer.ok) ++failures;
                        break;
                    }
                    case 2: {
                        auto answer = dispatch(app_, "search_items", R"({"category":null,"query":"words","limit":100})");
                        if (!answer.ok) ++failures;
                        break;
                    }
                    case 3: {
                        // Ids 0 to 399 often do not exist; these commands must still answer ok for
                        // a missing id.
                        auto id = std::to_string(random() % 400);
                        if (!dispatch(app_, "set_pinned", R"({"id":)" + id + R"(,"pinned":true})").ok) ++failures;
                        break;
                    }
                    case 4: {
                        auto id = std::to_string(random() % 400);
                        if (!dispatch(app_, "delete_item", R"({"id":)" + id + "}").ok) ++failures;
                        break;
                    }
                    case 5:
                        // Clears only one time in 20, so histories keep growing and the limits
                        // stay busy.
                        if (random() % 20 == 0 &&
                            !dispatch(app_, "clear_category", R"({"category":")" + category + R"("})").ok)
                            ++failures;
                        break;
                    default:
                        if (!dispatch(app_, "counts", R"({"category":"file"})").ok) ++failures;
                        break;
                }
            }
        });
    }

    // A deadlock leaves a worker that never finishes; ctest's per-test timeout reports it.
    for (auto& worker : workers) worker.join();
    // Retention stops only after every worker has joined, so it overlaps all their work.
    stop_retention.store(true);
    retention.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(app_state.db.is_poisoned());
    {
        auto held = app_state.db.lock();
        // integrity_check answers a single row "ok" when the file is whole.
        auto check = store::Statement::prepare(*held, "PRAGMA integrity_check");
        ASSERT_TRUE(check.ok());
        ASSERT_TRUE(check->step().ok());
        EXPECT_EQ(check->column_text(0).value(), "ok");
    }
    // The limits held at the end: no unpinned excess, nothing past its keep-for time unpinned.
    for (std::string category : {"text", "link"}) {
        auto count = scalar("SELECT count(*) FROM items WHERE category = '" + category + "'");
        auto pinned = scalar("SELECT count(*) FROM items WHERE category = '" + category + "' AND pinned = 1");
        // Limits remove only unpinned copies, so a count may exceed 60 only when the pinned ones
        // alone do.
        EXPECT_LE(count, std::max<std::int64_t>(60, pinned)) << category;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE pinned = 0 AND category IN ('text','link') AND created < " +
                     std::to_string(1'800'000'000 - 3600)),
              0);
    // A limit of -1 lists the whole category, so row count and table count must match.
    auto listed = dispatch(app_, "list_items", R"({"category":"text","limit":-1,"offset":0})");
    ASSERT_TRUE(listed.ok);
    auto rows = parse_json(listed.json);
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()), scalar("SELECT count(*) FROM items WHERE category = 'text'"));
    // Adjacent rows must go pinned before unpinned, then higher id first within the same pin
    // state.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        bool ordered = rows[i - 1]["pinned"].get<bool>() > rows[i]["pinned"].get<bool>() ||
                       (rows[i - 1]["pinned"] == rows[i]["pinned"] && rows[i - 1]["id"] > rows[i]["id"]);
        EXPECT_TRUE(ordered) << "row " << i;
    }
}

}  // namespace
}  // namespace pastorium::app_test
