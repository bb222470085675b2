/*
 * Tests the per-category retention rules of the store: the count limit, the size limit and the
 * keep-for time, and the settings commands that save and apply them. The fixture starts the app.
 * Helpers write a category's settings row with plain SQL, then run store::enforce_limits or
 * store::prune_expired while holding the database lock. Each test seeds copies through insert,
 * choosing pinned, created and stored size so that the survivors follow from the rules, and then
 * reads the items table back through scalar and ids.
 */
#include <limits>

#include "app_fixture.h"
#include "store/items.h"
#include "store/rules.h"
#include "store/search.h"

namespace pastorium::app_test {
namespace {

using Ids = std::vector<std::int64_t>;
// Sizes are measured in this unit against max_mb; for example, five 400000-byte copies total
// 2000000 bytes, which is over a 1 MiB limit of 1048576.
constexpr std::int64_t kMiB = 1'048'576;

class StoreRules : public AppTest {
protected:
    void SetUp() override { start_ok(); }

    // Rewrites an existing settings row in place; std::nullopt binds SQL NULL, which the cases
    // below treat as no limit. A category without a row is left as it is, since the UPDATE matches
    // nothing. A failed ASSERT returns only from this helper, not from the calling test.
    void set_rules(const std::string& category, std::optional<std::int64_t> max_items, std::optional<std::int64_t> max_mb,
                   std::optional<std::int64_t> keep_secs = std::nullopt) {
        // The guard is held until the statement is finalized, so no other user of the connection
        // runs between prepare and step.
        auto held = db().lock();
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(held->raw(),
                                     "UPDATE settings SET max_items = ?2, max_mb = ?3, keep_secs = ?4 WHERE category = ?1",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
        // depend on category's buffer.
        sqlite3_bind_text(statement, 1, category.c_str(), -1, SQLITE_TRANSIENT);
        auto bind = [&](int index, std::optional<std::int64_t> value) {
            if (value)
                sqlite3_bind_int64(statement, index, *value);
            else
                sqlite3_bind_null(statement, index);
        };
        bind(2, max_items);
        bind(3, max_mb);
        bind(4, keep_secs);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
    // The Result is returned unchecked so that a test can read the failure text, as
    // EnforcingACategoryWithoutRulesFails does.
    Result<void> enforce(const std::string& category) {
        auto held = db().lock();
        return store::enforce_limits(*held, category);
    }
    // On failure the error is recorded and -1 is returned, so a failing prune can never pass for
    // an expected count of 0.
    std::int64_t prune(std::int64_t now) {
        auto held = db().lock();
        auto pruned = store::prune_expired(*held, now);
        EXPECT_TRUE(pruned.ok()) << pruned.error();
        return pruned ? *pruned : -1;
    }
};

TEST_F(StoreRules, CountLimitDeletesTheLowestUnpinnedIds) {
    Ids all, pinned;
    for (int i = 0; i < 205; ++i) {
        // Indexes 0-2, 6-8 and 201-204 are pinned. With 205 copies against the text limit of 200,
        // five must go. created = 5000 - i makes later ids older, so the victims show that ids,
        // not times, decide.
        bool pin = i < 3 || (i >= 6 && i < 9) || i >= 201;  // 10 pinned, some among the oldest
        all.push_back(insert(Copy("text", "t" + std::to_string(i)).pin(pin).at(5000 - i)));
        if (pin) pinned.push_back(all.back());
    }
    // This copy is in another category; it must survive enforcement on "text".
    auto other = insert(Copy("link", "https://x.example"));
    ASSERT_TRUE(enforce("text").ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE category = 'text'"), 200);
    // The 5 lowest unpinned ids: indexes 3, 4, 5, 9, 10 (created is not consulted).
    for (int gone : {3, 4, 5, 9, 10})
        EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE id = " + std::to_string(all[gone])), 0) << gone;
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE pinned = 1"), 10);
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE id = " + std::to_string(other)), 1);
}

TEST_F(StoreRules, CountLimitNeverDeletesPinnedCopies) {
    // 205 pinned copies stay over the limit of 200; the limit is not met by deleting pinned rows.
    for (int i = 0; i < 205; ++i) insert(Copy("text", "p").pin());
    ASSERT_TRUE(enforce("text").ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), 205);
}

TEST_F(StoreRules, ZeroOrNegativeCountLimitDeletesEveryUnpinnedCopy) {
    for (std::int64_t limit : {0, -3}) {
        // Each limit starts again from one pinned copy and four loose ones.
        exec("DELETE FROM items");
        auto pinned = insert(Copy("text", "keep").pin());
        for (int i = 0; i < 4; ++i) insert(Copy("text", "loose"));
        set_rules("text", limit, std::nullopt);
        ASSERT_TRUE(enforce("text").ok());
        EXPECT_EQ(ids(), Ids{pinned}) << limit;
    }
}

TEST_F(StoreRules, SizeLimitDeletesOldestUnpinnedOneAtATime) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> max_mb;
        std::vector<std::pair<std::int64_t, bool>> copies;  // stored bytes, pinned
        std::vector<std::size_t> survivors;                 // indexes into copies
    };
    const std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    // Worked case "exactly the oldest needed": the total of 2000000 is over 1048576. Removing the
    // oldest leaves 1600000 and then 1200000, both still over. Removing a third leaves 800000, so
    // indexes 3 and 4 remain. "at the limit" totals exactly 1048576 and loses nothing, so only a
    // total strictly above the limit deletes. With a limit of 0, copies go until the total is 0,
    // and a 0-byte copy left at that point stays.
    const std::vector<Case> cases = {
        {"exactly the oldest needed", 1, {{400000, false}, {400000, false}, {400000, false}, {400000, false}, {400000, false}}, {3, 4}},
        {"at the limit nothing goes", 1, {{kMiB / 2, false}, {kMiB / 2, false}}, {0, 1}},
        {"pinned picture alone too big", 1, {{kMiB / 2, false}, {2 * kMiB, true}, {kMiB / 2, false}}, {1}},
        {"zero: until the total is 0", 0, {{5, false}, {0, false}, {3, false}}, {}},
        {"zero: an empty copy left at total 0 stays", 0, {{5, false}, {0, false}}, {1}},
        {"no limit", std::nullopt, {{max64 / 4, false}, {max64 / 4, false}}, {0, 1}},
        {"huge limit does not wrap", 8'796'093'022'208, {{kMiB, false}, {kMiB, false}}, {0, 1}},
        {"largest limit does not wrap", max64, {{kMiB, false}}, {0}},
        {"negative limit", -1, {{1, false}, {1, true}}, {1}},
        {"most negative limit", std::numeric_limits<std::int64_t>::min(), {{1, false}, {1, true}}, {1}},
        // Sizes no capture stores: a tampered row is pruned like any other.
        {"a tampered size goes first", 1, {{max64, false}, {kMiB / 2, false}}, {1}},
        {"tampered sizes whose sum overflows", 1,
         {{kMiB / 2, false}, {max64, false}, {max64, false}, {kMiB / 2, false}}, {3}},
        {"a pinned tampered size leaves only the pinned", 1, {{max64, true}, {1, false}, {1, false}}, {0}},
        {"a negative size hides nothing", 1,
         {{std::numeric_limits<std::int64_t>::min(), false}, {kMiB, false}, {kMiB, false}}, {2}},
        {"the largest limit over a tampered size", max64, {{max64, false}, {max64, false}}, {0, 1}},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM items");
        Ids inserted;
        // Copies are inserted oldest first, so the lowest indexes are the first candidates for
        // deletion.
        for (const auto& [bytes, pinned] : c.copies)
            inserted.push_back(insert(Copy("image", "px").shown_as("Image").sized(bytes).pin(pinned)));
        insert(Copy("text", std::string(100, 't')));  // another category never counts
        // The count limit is NULL, so only the size rule acts on these cases.
        set_rules("image", std::nullopt, c.max_mb);
        auto enforced = enforce("image");
        ASSERT_TRUE(enforced.ok()) << c.name << ": " << enforced.error();
        Ids expected;
        for (std::size_t index : c.survivors) expected.push_back(inserted[index]);
        EXPECT_EQ(ids("category = 'image'"), expected) << c.name;
        EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE category = 'text'"), 1) << c.name;
    }
}

TEST_F(StoreRules, CountLimitRunsBeforeSizeLimit) {
    Ids inserted;
    for (int i = 0; i < 4; ++i) inserted.push_back(insert(Copy("image", "p").shown_as("Image").sized(kMiB / 2)));
    // Four half-MiB pictures: the count limit of 3 removes inserted[0], which leaves 1.5 MiB. The
    // 1 MiB size limit then removes inserted[1], which leaves exactly 1 MiB.
    set_rules("image", 3, 1);
    ASSERT_TRUE(enforce("image").ok());
    EXPECT_EQ(ids("category = 'image'"), (Ids{inserted[2], inserted[3]}));
}

TEST_F(StoreRules, EnforcingACategoryWithoutRulesFails) {
    // "clipart" has no settings row, so reading its rules finds nothing and the call fails with
    // the database's error instead of treating the category as unlimited.
    auto enforced = enforce("clipart");
    ASSERT_FALSE(enforced.ok());
    EXPECT_EQ(enforced.error(), "Query returned no rows");
}

TEST_F(StoreRules, KeepForTimeDeletesStrictlyOlderUnpinnedCopies) {
    // With keep_secs 3600 and now 10000 the cutoff is 6400: created 6399 goes and 6400 stays. The
    // pinned copy is kept, and the link has no keep-for time.
    set_rules("text", std::nullopt, std::nullopt, 3600);
    auto old = insert(Copy("text", "old").at(6399));
    auto edge = insert(Copy("text", "edge").at(6400));
    auto pinned = insert(Copy("text", "pinned").pin().at(0));
    auto link = insert(Copy("link", "https://ancient.example").at(0));
    EXPECT_EQ(prune(10000), 1);
    EXPECT_EQ(ids(), (Ids{edge, pinned, link}));
    (void)old;
    // The old copy is already gone, so a second pass deletes nothing.
    EXPECT_EQ(prune(10000), 0);
}

TEST_F(StoreRules, KeepForTimesApplyToTheirOwnCategoryOnly) {
    // The text cutoff is 10000 - 100 = 9900, so 8999 goes and 9900 stays. The link cutoff is 9000,
    // so 9500 stays and 7999 goes. The image has no keep-for time and clipart has no settings row,
    // so both stay.
    set_rules("text", std::nullopt, std::nullopt, 100);
    set_rules("link", std::nullopt, std::nullopt, 1000);
    auto text_old = insert(Copy("text", "a").at(8999));
    auto text_new = insert(Copy("text", "b").at(9900));
    auto link_mid = insert(Copy("link", "https://mid.example").at(9500));
    auto link_old = insert(Copy("link", "https://old.example").at(8999 - 1000));
    auto image_old = insert(Copy("image", "\x89PNG").at(0));    // no keep-for time
    auto unruled = insert(Copy("clipart", "no rules").at(0));  // no settings row at all
    EXPECT_EQ(prune(10000), 2);
    EXPECT_EQ(ids(), (Ids{text_new, link_mid, image_old, unruled}));
    (void)text_old;
    (void)link_old;
}

// The statements that run on every search and every capture must be answered
// from the indexes or from one end of the table, whatever the size of the history.
TEST_F(StoreRules, PruneSearchBoundsAndRepeatTestReadNoWholeTable) {
    struct Case {
        const char* name;
        std::string sql;
        std::vector<std::string> expected;
    };
    // Each expected list holds SQLite's plan detail rows in order. If a change to the SQL or the
    // indexes leads SQLite to another plan, such as a scan of items, the comparison fails.
    for (const auto& c : {Case{"prune", store::kPruneExpiredSql,
                               {"SEARCH items USING INTEGER PRIMARY KEY (rowid=?)", "LIST SUBQUERY 1", "SCAN s",
                                "SEARCH i USING INDEX idx_items_cat (category=? AND created<?)"}},
                          Case{"row id bounds", store::kRowIdBoundsSql,
                               {"SCAN CONSTANT ROW", "SCALAR SUBQUERY 1", "SEARCH items", "SCALAR SUBQUERY 2",
                                "SEARCH items"}},
                          // Row ids walked down from the newest, with no sort: LIMIT 1 ends it at the first match.
                          Case{"repeat test", store::kNewestHashSql, {"SCAN items"}}}) {
        auto held = db().lock();
        EXPECT_EQ(query_plan(*held, c.sql), c.expected) << c.name;
    }
}

TEST_F(StoreRules, RetentionPassEmitsExpiredOnlyWhenCopiesWent) {
    // Keep 60 seconds. At time 160 the cutoff is 100; the copies at 100 are not strictly older, so
    // the first pass emits nothing.
    set_rules("text", std::nullopt, std::nullopt, 60);
    insert(Copy("text", "a").at(100));
    insert(Copy("text", "b").at(100));
    insert(Copy("text", "c").at(150));
    auto young = insert(Copy("text", "d").at(950));
    clock::set_fixed(160);  // nothing is older than 100 yet
    store::retention_pass(*app_);
    EXPECT_TRUE(app_->events().empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), 4);

    // At 1000 the cutoff is 940, so the copies at 100, 100 and 150 go. The one event carries the
    // count 3.
    clock::set_fixed(1000);
    store::retention_pass(*app_);
    auto events = app_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "expired");
    EXPECT_EQ(events[0].payload.dump(), "3");
    EXPECT_EQ(ids(), Ids{young});

    // A pass that deletes nothing adds no event, so the total stays at one.
    store::retention_pass(*app_);
    EXPECT_EQ(app_->events().size(), 1u);
}

TEST_F(StoreRules, RetentionPassIsSkippedUnderAPoisonedLock) {
    // Without the poisoned lock, keep 10 at time 1000000 would delete the loose copy; instead the
    // pass changes nothing and emits nothing.
    set_rules("text", std::nullopt, std::nullopt, 10);
    auto pinned = insert(Copy("text", "pinned").pin().at(1));
    auto loose = insert(Copy("text", "loose").at(1));
    poison(db());
    clock::set_fixed(1'000'000);
    store::retention_pass(*app_);
    EXPECT_TRUE(app_->events().empty());
    EXPECT_EQ(ids(), (Ids{pinned, loose}));
}

TEST_F(StoreRules, GetSettingsAnswersTheRowsSortedByCategory) {
    // These are the default rows, in alphabetical category order.
    EXPECT_EQ(ok("get_settings").dump(),
              R"([{"category":"file","max_items":100,"max_mb":null,"persist":true,"keep_secs":null},)"
              R"({"category":"image","max_items":100,"max_mb":256,"persist":true,"keep_secs":null},)"
              R"({"category":"link","max_items":200,"max_mb":null,"persist":true,"keep_secs":null},)"
              R"({"category":"text","max_items":200,"max_mb":null,"persist":true,"keep_secs":null}])");
}

TEST_F(StoreRules, SetSettingsSavesTheRowAndAppliesItsLimitsBeforeAnswering) {
    Ids links;
    // The 60 links are over a limit of 50, and the 60 texts are under the default of 200, so only
    // links are trimmed.
    for (int i = 0; i < 60; ++i) links.push_back(insert(Copy("link", "https://l" + std::to_string(i) + ".example")));
    for (int i = 0; i < 60; ++i) insert(Copy("text", "t"));
    EXPECT_TRUE(ok("set_settings", R"({"settings":{"category":"link","max_items":50,"max_mb":null,"persist":true,"keep_secs":null}})")
                    .is_null());
    // The ten lowest link ids are gone before the command answers.
    EXPECT_EQ(ids("category = 'link'"), Ids(links.begin() + 10, links.end()));
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE category = 'text'"), 60);

    // A keep-for time takes effect later, not on saving.
    insert(Copy("link", "https://old.example").at(1));
    // The settings are given as a positional array: category, max_items, max_mb, persist,
    // keep_secs. With the copy just added there are 51 links. It has the highest id, so the count
    // step removes an earlier link, and the row with created = 1 survives even though keep_secs 30
    // would expire it.
    EXPECT_TRUE(ok("set_settings", R"({"settings":["link",50,2,false,30]})").is_null());
    EXPECT_EQ(ok("get_settings")[2].dump(), R"({"category":"link","max_items":50,"max_mb":2,"persist":false,"keep_secs":30})");
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE created = 1"), 1);
}

// No transaction: a limit that fails part-way keeps the saved rule and the deletions before it.
TEST_F(StoreRules, FailingLimitAfterTheUpdateKeepsWhatWasDone) {
    // The three copies get consecutive ids, so oldest + 1 is "b".
    auto oldest = insert(Copy("text", "a"));
    insert(Copy("text", "b"));
    insert(Copy("text", "c"));
    // The count step removes "a"; the size step then fails on "b".
    exec("CREATE TEMP TRIGGER keep_b BEFORE DELETE ON items WHEN old.id = " + std::to_string(oldest + 1) +
         " BEGIN SELECT RAISE(ABORT, 'b stays'); END");
    // keep_secs is left out of the object and is read back as null.
    auto text = rejected("set_settings", R"({"settings":{"category":"text","max_items":2,"max_mb":0,"persist":true}})");
    EXPECT_EQ(text, "b stays");
    EXPECT_EQ(ok("get_settings")[3].dump(), R"({"category":"text","max_items":2,"max_mb":0,"persist":true,"keep_secs":null})");
    // "a" went to the count limit of 2; the trigger stopped the size limit of 0 at "b", so "b" and
    // "c" remain.
    EXPECT_EQ(ids(), (Ids{oldest + 1, oldest + 2}));
}

TEST_F(StoreRules, SetSettingsForAnUnknownCategoryChangesNothing) {
    auto before = ok("get_settings");
    insert(Copy("text", "x"));
    // Both an unknown category and a differently cased "TEXT" answer null yet change no row. Had
    // max_items 0 reached the text rules, the one copy would have been deleted.
    EXPECT_TRUE(ok("set_settings", R"({"settings":{"category":"clipart","max_items":0,"persist":false}})").is_null());
    EXPECT_TRUE(ok("set_settings", R"({"settings":{"category":"TEXT","max_items":0,"persist":false}})").is_null());
    EXPECT_EQ(ok("get_settings"), before);
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), 1);
}

}  // namespace
}  // namespace pastorium::app_test
