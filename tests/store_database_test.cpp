/*
 * Checks how the store opens its database file: what a first start creates (folder, schema,
 * indexes, triggers, default rules), what later starts do to older or hand-edited files (add a
 * column, indexes and totals, rebuild stale totals, drop non-surviving or expired copies), and how
 * setup fails when the path holds something else. Each test drives the app through the AppTest
 * fixture, starting or restarting it over a fresh data folder. Results are checked either through
 * commands such as get_settings and counts, or by reopening the file with RawDb after app_ is
 * reset. A StatementRecorder counts the SQL the store runs, which is how the tests see whether a
 * migration ran and how often.
 */
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "app_fixture.h"
#include "store/database.h"
#include "store/items.h"
#include "store/rules.h"

namespace pastorium::app_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Expected settings rows in category order, each as category, max_items, max_mb, persist,
// keep_secs, with the text NULL for a null column.
const Rows kDefaultRules = {
    {"file", "100", "NULL", "1", "NULL"},
    {"image", "100", "256", "1", "NULL"},
    {"link", "200", "NULL", "1", "NULL"},
    {"text", "200", "NULL", "1", "NULL"},
};

// Adds nothing to AppTest; these tests use its start, restart, command and raw-file helpers
// directly.
class StoreDatabase : public AppTest {};

TEST_F(StoreDatabase, FirstStartCreatesFolderSchemaAndDefaultRules) {
    // The folder must be absent beforehand so the assertion after the start shows the start
    // created it.
    ASSERT_FALSE(fs::exists(data_dir()));
    // Created before the start so the statements of the very first schema creation are counted.
    StatementRecorder recorder;
    start_ok();
    EXPECT_TRUE(fs::is_directory(data_dir()));
    // The app is reset first, so the file is read afterwards through a separate RawDb connection.
    app_.reset();

    RawDb raw(db_path());
    // Names starting with sqlite_ (internal tables, automatic indexes) are filtered out; what
    // remains is three indexes, four tables and the three triggers that keep category_totals in
    // step with items.
    EXPECT_EQ(raw.rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
              (Rows{{"index", "idx_items_cat"}, {"index", "idx_items_list"}, {"index", "idx_items_meta"},
                    {"table", "category_totals"},
                    {"table", "items"}, {"table", "prefs"}, {"table", "settings"}, {"trigger", "items_totals_delete"},
                    {"trigger", "items_totals_insert"}, {"trigger", "items_totals_update"}}));
    EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('items') ORDER BY cid"),
              (Rows{{"id"}, {"category"}, {"data"}, {"preview"}, {"bytes"}, {"hash"}, {"pinned"}, {"created"}}));
    EXPECT_EQ(raw.rows("SELECT name FROM pragma_index_info('idx_items_meta') ORDER BY seqno"),
              (Rows{{"category"}, {"pinned"}, {"preview"}, {"bytes"}, {"created"}}));
    EXPECT_EQ(raw.rows("SELECT name FROM pragma_index_info('idx_items_list') ORDER BY seqno"),
              (Rows{{"category"}, {"pinned"}, {"id"}, {"preview"}, {"bytes"}, {"created"}}));
    EXPECT_EQ(raw.rows("SELECT name FROM pragma_index_info('idx_items_cat') ORDER BY seqno"),
              (Rows{{"category"}, {"created"}}));
    EXPECT_EQ(raw.rows("SELECT name, type FROM pragma_table_info('settings') ORDER BY cid"),
              (Rows{{"category", "TEXT"}, {"max_items", "INTEGER"}, {"max_mb", "INTEGER"}, {"persist", "INTEGER"},
                    {"keep_secs", "INTEGER"}}));
    EXPECT_EQ(raw.rows("SELECT category, max_items, max_mb, persist, keep_secs FROM settings ORDER BY category"),
              kDefaultRules);
    // The journal mode is stored in the file, so a fresh connection reads back wal.
    EXPECT_EQ(raw.rows("PRAGMA journal_mode"), (Rows{{"wal"}}));
    // keep_secs comes from the migration, also on a new database.
    EXPECT_EQ(recorder.count_containing("ALTER TABLE settings ADD COLUMN keep_secs INTEGER"), 1);
}

// The image rule is changed before the restart to prove the restart keeps stored rules rather than
// writing defaults again.
TEST_F(StoreDatabase, LaterStartKeepsRulesAndRunsNoAlter) {
    start_ok();
    ok("set_settings", R"({"settings":{"category":"image","max_items":100,"max_mb":512,"persist":true,"keep_secs":null}})");
    // Created after the first start, so it counts only what the restart runs: one table_info probe
    // and no ALTER, since keep_secs is already there.
    StatementRecorder recorder;
    restart_ok();
    EXPECT_EQ(recorder.count_containing("ALTER TABLE"), 0);
    EXPECT_EQ(recorder.count_containing("pragma_table_info('settings')"), 1);
    auto rules = ok("get_settings");
    ASSERT_EQ(rules.size(), 4u);
    // get_settings answers in category order (file, image, link, text), so index 1 is the image
    // rule just written.
    EXPECT_EQ(rules[1].dump(), R"({"category":"image","max_items":100,"max_mb":512,"persist":true,"keep_secs":null})");
    // Still four rows: the restart adds no duplicate rules.
    EXPECT_EQ(scalar("SELECT count(*) FROM settings"), 4);
}

// Builds the earlier schema by hand: settings without keep_secs, no file rule, a text limit of 3
// and a stored UI language.
TEST_F(StoreDatabase, OldDatabaseGainsKeepSecsAndKeepsEveryRow) {
    fs::create_directories(data_dir());
    {
        RawDb raw(db_path());
        raw.exec(
            "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, data BLOB NOT NULL, "
            "preview TEXT NOT NULL, bytes INTEGER NOT NULL, hash INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, "
            "created INTEGER NOT NULL);"
            "CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE settings (category TEXT PRIMARY KEY, max_items INTEGER, max_mb INTEGER, "
            "persist INTEGER NOT NULL DEFAULT 1);"
            "INSERT INTO settings VALUES ('text', 3, NULL, 1), ('image', NULL, 512, 1), ('link', 200, NULL, 1);"
            "INSERT INTO prefs VALUES ('ui_language', 'fr');");
        // Five text copies against a max_items of 3, plus one pinned link, so an enforced limit
        // would show as a lower count.
        for (int i = 0; i < 5; ++i) insert_copy(raw.raw(), Copy("text", "old " + std::to_string(i)));
        insert_copy(raw.raw(), Copy("link", "https://example.com").pin());
    }
    StatementRecorder recorder;
    start_ok();
    // The old settings table gains keep_secs through a single ALTER.
    EXPECT_EQ(recorder.count_containing("ALTER TABLE settings ADD COLUMN keep_secs INTEGER"), 1);
    // The start neither applies count limits nor touches copies of surviving categories.
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), 6);
    // The missing file rule is added with its default, the three existing rows keep their values
    // and all get a null keep_secs.
    EXPECT_EQ(ok("get_settings").dump(),
              R"([{"category":"file","max_items":100,"max_mb":null,"persist":true,"keep_secs":null},)"
              R"({"category":"image","max_items":null,"max_mb":512,"persist":true,"keep_secs":null},)"
              R"({"category":"link","max_items":200,"max_mb":null,"persist":true,"keep_secs":null},)"
              R"({"category":"text","max_items":3,"max_mb":null,"persist":true,"keep_secs":null}])");
    EXPECT_EQ(ok("get_ui_language"), "fr");

    // The recorder is cleared so the second start is judged alone: the column now exists, so no
    // ALTER runs and the six copies remain.
    recorder.clear();
    restart_ok();
    EXPECT_EQ(recorder.count_containing("ALTER TABLE"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), 6);
}

// A history written before the listing index and the kept totals: the same
// table, the earlier index, many copies.
TEST_F(StoreDatabase, EarlierHistoryGainsListIndexAndTotalsWithItsTableUnchanged) {
    // Earlier schema: the same items table and the two older indexes, but no idx_items_list and no
    // category_totals.
    fs::create_directories(data_dir());
    std::string table_sql;
    {
        RawDb raw(db_path());
        raw.exec(
            "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, data BLOB NOT NULL, "
            "preview TEXT NOT NULL, bytes INTEGER NOT NULL, hash INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, "
            "created INTEGER NOT NULL);"
            "CREATE INDEX idx_items_cat ON items(category, created);"
            "CREATE INDEX idx_items_meta ON items(category, pinned, preview, bytes, created);");
        // i % 3 != 0 gives 200 text copies and the rest 100 links; i % 50 == 7 pins i = 7, 57,
        // 107, 157, 207, 257, of which 7, 107, 157 and 257 are text.
        for (int i = 0; i < 300; ++i)
            insert_copy(raw.raw(), Copy(i % 3 ? "text" : "link", "copy " + std::to_string(i)).pin(i % 50 == 7));
        // The table's stored SQL is kept to show later that the start did not rebuild the table.
        table_sql = raw.rows("SELECT sql FROM sqlite_master WHERE name = 'items'")[0][0];
    }
    start_ok();
    // Bytes are the lengths of "copy N": for text, 6 one-digit × 6 + 60 two-digit × 7 + 134
    // three-digit × 8 = 1528; for links, 4 × 6 + 30 × 7 + 66 × 8 = 762.
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[200,1528]");
    EXPECT_EQ(ok("counts", R"({"category":"link"})").dump(), "[100,762]");
    // Pinned text by id descending is 257, 157, 107, 7, then unpinned 299, 298, ...; skipping two
    // gives 107, 7, 299.
    auto page = ok("list_items", R"({"category":"text","limit":3,"offset":2})");
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0]["preview"], "copy 107");
    EXPECT_EQ(page[1]["preview"], "copy 7");
    EXPECT_EQ(page[2]["preview"], "copy 299");
    app_.reset();

    RawDb raw(db_path());
    EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name = 'items'"), (Rows{{table_sql}}));
    // The start added idx_items_list beside the two earlier indexes.
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
              (Rows{{"idx_items_cat"}, {"idx_items_list"}, {"idx_items_meta"}}));
    EXPECT_EQ(raw.integer("SELECT count(*) FROM items"), 300);
}

// Totals whose triggers went missing (a file edited by hand) may be stale: the
// next start builds them again from the copies.
TEST_F(StoreDatabase, TotalsMissingATriggerAreRebuiltAtStart) {
    // Four text copies of "1234" give totals of 4 copies and 16 bytes.
    start_ok();
    for (int i = 0; i < 4; ++i) insert(Copy("text", "1234"));
    app_.reset();
    {
        RawDb raw(db_path());
        // With the delete trigger gone, deleting three rows directly leaves the totals stale at 4
        // and 16.
        raw.exec("DROP TRIGGER items_totals_delete; DELETE FROM items WHERE id IN (SELECT id FROM items LIMIT 3);");
        EXPECT_EQ(raw.rows("SELECT copies, bytes FROM category_totals WHERE category = 'text'"), (Rows{{"4", "16"}}));
    }
    start_ok();
    // The start rebuilt the totals from the one remaining copy: 1 copy of 4 bytes.
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[1,4]");
    // An insert followed by a clear ending at [0,0] shows the totals track deletes again after the
    // start.
    insert(Copy("text", "12"));
    ok("clear_category", R"({"category":"text"})");
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[0,0]");
}

// Turning persist off must not delete anything while the app runs; only the restart drops the
// category's unpinned copies.
TEST_F(StoreDatabase, NonSurvivingCategoryLosesUnpinnedCopiesOnlyAtRestart) {
    start_ok();
    auto pinned_link = insert(Copy("link", "https://a.example").pin());
    insert(Copy("link", "https://b.example"));
    insert(Copy("link", "https://c.example"));
    auto text = insert(Copy("text", "stays"));
    auto image = insert(Copy("image", "PNG").shown_as("picture"));
    // The request carries no max_mb or keep_secs key.
    ok("set_settings", R"({"settings":{"category":"link","max_items":200,"persist":false}})");
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE category = 'link'"), 3);
    restart_ok();
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{pinned_link, text, image}));
    auto rules = ok("get_settings");
    // Index 2 is the link rule in category order.
    EXPECT_EQ(rules[2]["persist"], false);
}

// A 100-second keep-for with the clock at 2000 gives a cutoff of 1900: the copy at 1000 goes, the
// one at 1950 stays, and the pinned copy at 10 stays because pinned copies do not expire.
TEST_F(StoreDatabase, StartPrunesExpiredCopiesWithTheClock) {
    start_ok();
    ok("set_settings", R"({"settings":{"category":"text","max_items":200,"persist":true,"keep_secs":100}})");
    insert(Copy("text", "old").at(1000));
    auto fresh = insert(Copy("text", "fresh").at(1950));
    auto pinned = insert(Copy("text", "pinned").pin().at(10));
    clock::set_fixed(2000);
    restart_ok();
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{fresh, pinned}));
}

// A missing key answers ok with no value, a second write replaces the first (one row remains), and
// quotes in key or value read back unchanged.
TEST_F(StoreDatabase, QueryAndWritePref) {
    start_ok();
    auto held = db().lock();
    auto absent = store::query_pref(*held, "summon_shortcut");
    ASSERT_TRUE(absent.ok()) << absent.error();
    EXPECT_FALSE(absent->has_value());

    ASSERT_TRUE(store::write_pref(*held, "summon_shortcut", "Alt+KeyA").ok());
    ASSERT_TRUE(store::write_pref(*held, "summon_shortcut", "Control+Backquote").ok());
    auto read = store::query_pref(*held, "summon_shortcut");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->value_or("none"), "Control+Backquote");
    ASSERT_TRUE(store::write_pref(*held, "weird'key\"", "it's \"quoted\"").ok());
    EXPECT_EQ(store::query_pref(*held, "weird'key\"")->value_or("none"), "it's \"quoted\"");
    // Released before scalar, so this guard no longer holds the db lock during the fixture's own
    // query.
    held.release();
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs WHERE key = 'summon_shortcut'"), 1);

    // TEXT affinity turns numbers into text, so only a blob stays another type.
    exec("INSERT INTO prefs VALUES ('rating.days', x'3132')");
    auto held_again = db().lock();
    // A stored blob makes query_pref answer an error instead of a value or nothing.
    EXPECT_FALSE(store::query_pref(*held_again, "rating.days").ok());
}

// item_payload reads category and data as bytes: the picture holds NUL and 0xFF bytes, so an equal
// result shows nothing was cut short; a text-typed data column or a category stored as a blob is
// an error, and a missing id is ok with no value.
TEST_F(StoreDatabase, ItemPayloadReadsCategoryAndBytes) {
    start_ok();
    std::string picture("\x89PNG\0\0\xFF", 7);
    auto id = insert(Copy("image", picture).shown_as("Image 1x1"));
    exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES ('text', 'as text', 'p', 7, 0, 0, 1)");
    auto text_data_id = scalar("SELECT max(id) FROM items");
    exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES (x'74657874', x'00', 'p', 1, 0, 0, 1)");
    auto blob_category_id = scalar("SELECT max(id) FROM items");

    auto held = db().lock();
    auto found = store::item_payload(*held, id);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->category, "image");
    EXPECT_EQ((*found)->data, picture);

    auto missing = store::item_payload(*held, 999);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    auto text_data = store::item_payload(*held, text_data_id);
    ASSERT_FALSE(text_data.ok());
    // Index 1 is the data column of the payload row.
    EXPECT_NE(text_data.error().find("Invalid column type Text at index: 1"), std::string::npos) << text_data.error();
    EXPECT_FALSE(store::item_payload(*held, blob_category_id).ok());
}

// A file of text padded to exactly 4096 bytes sits at the database path; setup must fail with the
// library's message, set no state and leave the bytes unchanged.
TEST_F(StoreDatabase, NotADatabaseFailsSetupAndLeavesTheFileAlone) {
    fs::create_directories(data_dir());
    std::string text;
    while (text.size() < 4096) text += "this is not a database, just some text. ";
    text.resize(4096);
    write_file(db_path(), text);

    auto started = start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(app::setup_failure_text(started.error()), "Failed to setup app: file is not a database");
    EXPECT_EQ(app_->state<store::AppState>(), nullptr);
    app_.reset();
    EXPECT_EQ(read_file(db_path()), text);
    // The library may have created WAL or shared-memory companions; if present they must be empty.
    for (const char* companion : {"pastorium.db-wal", "pastorium.db-shm"}) {
        auto path = data_dir() / companion;
        if (fs::exists(path)) {
            EXPECT_EQ(fs::file_size(path), 0u) << companion;
        }
    }
}

// A folder at the database path with a file inside: the error text only needs the setup prefix,
// and the folder and its content must survive.
TEST_F(StoreDatabase, FolderAtTheDatabasePathFailsSetup) {
    fs::create_directories(db_path());
    write_file(db_path() / "inside", "keep me");
    auto started = start();
    ASSERT_FALSE(started.ok());
    auto text = app::setup_failure_text(started.error());
    EXPECT_EQ(text.rfind("Failed to setup app: ", 0), 0u);
    EXPECT_GT(started.error().size(), 0u);
    EXPECT_TRUE(fs::is_directory(db_path()));
    EXPECT_EQ(read_file(db_path() / "inside"), "keep me");
}

// With read-only opens refused, the start still succeeds; the image reader is absent and a second
// diagnostic line, prefixed "image reader: " and ending in a newline, reports the refusal.
TEST_F(StoreDatabase, ReaderThatCannotOpenIsReportedAndStartGoesOn) {
    StatementRecorder recorder;
    recorder.fail_read_only_opens = true;
    start_ok();
    ASSERT_EQ(diagnostics_.size(), 2u);
    EXPECT_EQ(diagnostics_[1].rfind("image reader: ", 0), 0u) << diagnostics_[1];
    EXPECT_NE(diagnostics_[1].find("reader refused by the test"), std::string::npos) << diagnostics_[1];
    EXPECT_EQ(diagnostics_[1].back(), '\n');
    ASSERT_NE(state(), nullptr);
    EXPECT_FALSE(state()->image_reader.lock()->has_value());
    // Listing still works through the main connection without the reader.
    EXPECT_EQ(ok("list_items", R"({"category":"text","limit":100,"offset":0})"), Json::array());
}

// Both the main connection and the image reader wait 5000 ms when the file is busy.
TEST_F(StoreDatabase, ConnectionsWaitFiveSecondsAndAnswerExtendedCodes) {
    start_ok();
    auto busy = [](sqlite3* handle) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, "PRAGMA busy_timeout", -1, &statement, nullptr);
        std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    };
    {
        auto held = db().lock();
        EXPECT_EQ(busy(held->raw()), 5000);
        // With extended codes on, the call itself answers the precise constraint.
        EXPECT_EQ(sqlite3_exec(held->raw(), "INSERT INTO prefs (key, value) VALUES ('k', NULL)", nullptr, nullptr, nullptr),
                  SQLITE_CONSTRAINT_NOTNULL);
    }
    auto reader = state()->image_reader.lock();
    ASSERT_TRUE(reader->has_value());
    EXPECT_EQ(busy((*reader)->raw()), 5000);
}

// The reader's main database is read-only (1) while the main connection can write (0); a normal
// start writes only the build diagnostic.
TEST_F(StoreDatabase, ReaderOpensReadOnlyBesideTheMainConnection) {
    start_ok();
    ASSERT_EQ(diagnostics_.size(), 1u);
    EXPECT_EQ(diagnostics_[0], "[build] dev=false (dev=true loads the dev server, not the embedded frontend)\n");
    auto reader = state()->image_reader.lock();
    ASSERT_TRUE(reader->has_value());
    EXPECT_EQ(sqlite3_db_readonly((*reader)->raw(), "main"), 1);
    EXPECT_EQ(sqlite3_db_readonly(db().lock()->raw(), "main"), 0);
}

}  // namespace
}  // namespace pastorium::app_test
