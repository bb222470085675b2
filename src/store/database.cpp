#include "store/database.h"

#include <string>

#include "content/clip_content.h"
#include "store/rules.h"
#include "store/search.h"

namespace pastorium::store {
namespace {

constexpr std::string_view kSchemaBatch = R"SQL(
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category TEXT NOT NULL,
    data BLOB NOT NULL,
    preview TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    hash INTEGER NOT NULL,
    pinned INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_items_cat ON items(category, created);
-- data stands before preview in each row, so reading any later column walks
-- over the whole payload. This index holds every listed column (with the row
-- id), so searching the pictures tab never reads a picture.
CREATE INDEX IF NOT EXISTS idx_items_meta ON items(category, pinned, preview, bytes, created);
-- The same columns in list order: a page of a tab is read off it without a
-- sort, however long the history.
CREATE INDEX IF NOT EXISTS idx_items_list ON items(category, pinned, id, preview, bytes, created);
CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings (
    category TEXT PRIMARY KEY,
    max_items INTEGER,
    max_mb INTEGER,
    persist INTEGER NOT NULL DEFAULT 1
);
)SQL";

Result<void> insert_default_rules(Connection& connection) {
    auto rule_of = [](std::string_view category, std::optional<std::int64_t> max_items, std::optional<std::int64_t> max_mb) {
        return CategorySettings{.category = std::string(category), .max_items = max_items, .max_mb = max_mb,
                                .persist = true, .keep_secs = std::nullopt};
    };
    const CategorySettings defaults[] = {
        rule_of(content::kCategoryText, 200, std::nullopt),
        rule_of(content::kCategoryImage, 100, 256),
        rule_of(content::kCategoryLink, 200, std::nullopt),
        rule_of(content::kCategoryFile, 100, std::nullopt),
    };
    for (const CategorySettings& rule : defaults) RETURN_IF_ERROR(insert_rule_if_missing(connection, rule));
    return success();
}

Result<void> ensure_keep_secs_column(Connection& connection) {
    ASSIGN_OR_RETURN(
        statement,
        Statement::prepare(connection, "SELECT 1 FROM pragma_table_info('settings') WHERE name = 'keep_secs'"));
    ASSIGN_OR_RETURN(row, statement->step());
    if (*row) return success();
    return add_keep_secs_column(connection);
}

// Each category's number of copies and stored bytes, kept by triggers so that
// whoever writes the items table (an older build of the program too) keeps them
// true. Only sizes that a row can really have (an integer up to 4 GiB, the
// negative ones counting 0) are summed, so the integer total cannot overflow
// short of two billion rows; any other size is counted apart, and while there
// is one the category is summed over the table instead.
std::string size_summed(const std::string& row) {
    return "(typeof(" + row + ".bytes) = 'integer' AND " + row + ".bytes <= 4294967296)";
}
std::string size_added(const std::string& row) {
    return "CASE WHEN " + size_summed(row) + " THEN max(" + row + ".bytes, 0) ELSE 0 END";
}
std::string size_apart(const std::string& row) { return "(NOT " + size_summed(row) + ")"; }

std::string add_to_totals(const std::string& row) {
    return "INSERT INTO category_totals (category, copies, bytes, odd_sizes) VALUES (" + row + ".category, 1, " +
           size_added(row) + ", " + size_apart(row) +
           ") ON CONFLICT (category) DO UPDATE SET copies = copies + 1, bytes = bytes + excluded.bytes, "
           "odd_sizes = odd_sizes + excluded.odd_sizes;";
}
std::string remove_from_totals(const std::string& row) {
    return "UPDATE category_totals SET copies = copies - 1, bytes = bytes - " + size_added(row) +
           ", odd_sizes = odd_sizes - " + size_apart(row) + " WHERE category = " + row + ".category;";
}

std::string category_totals_batch() {
    return "DROP TRIGGER IF EXISTS items_totals_insert;"
           "DROP TRIGGER IF EXISTS items_totals_delete;"
           "DROP TRIGGER IF EXISTS items_totals_update;"
           "DROP TABLE IF EXISTS category_totals;"
           "CREATE TABLE category_totals (category TEXT PRIMARY KEY, copies INTEGER NOT NULL, "
           "bytes INTEGER NOT NULL, odd_sizes INTEGER NOT NULL);"
           "INSERT INTO category_totals (category, copies, bytes, odd_sizes) SELECT category, count(*), sum(" +
           size_added("items") + "), sum(" + size_apart("items") + ") FROM items GROUP BY category;" +
           "CREATE TRIGGER items_totals_insert AFTER INSERT ON items BEGIN " + add_to_totals("NEW") + " END;" +
           "CREATE TRIGGER items_totals_delete AFTER DELETE ON items BEGIN " + remove_from_totals("OLD") + " END;" +
           "CREATE TRIGGER items_totals_update AFTER UPDATE OF category, bytes ON items BEGIN " +
           remove_from_totals("OLD") + " " + add_to_totals("NEW") + " END;";
}

// Builds the totals, from the copies already stored, unless the table and its
// three triggers are all there; a part missing makes the whole set suspect.
Result<void> ensure_category_totals(Connection& connection) {
    {
        // Finished before the rebuild: an open read of the schema would lock the table it drops.
        ASSIGN_OR_RETURN(statement, Statement::prepare(connection,
                                                       "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND "
                                                       "name = 'category_totals') OR (type = 'trigger' AND name IN "
                                                       "('items_totals_insert', 'items_totals_delete', "
                                                       "'items_totals_update'))"));
        ASSIGN_OR_RETURN(row, statement->step());
        ASSIGN_OR_RETURN(present, statement->column_int(0));
        if (*present == 4) return success();
    }
    RETURN_IF_ERROR(connection.execute_batch("BEGIN IMMEDIATE"));
    if (auto built = connection.execute_batch(category_totals_batch()); !built) {
        (void)connection.execute_batch("ROLLBACK");
        return built;
    }
    if (auto committed = connection.execute_batch("COMMIT"); !committed) {
        (void)connection.execute_batch("ROLLBACK");
        return committed;
    }
    return success();
}

Result<void> delete_non_persistent_copies(Connection& connection) {
    RETURN_IF_ERROR(
        run(connection,
            "DELETE FROM items WHERE pinned = 0 AND category IN (SELECT category FROM settings WHERE persist = 0)"));
    return success();
}

}  // namespace

Result<Connection> open_main_connection(const std::filesystem::path& database_path) {
    auto connection = Connection::open(database_path, kMainOpenFlags);
    if (!connection) return connection;
    RETURN_IF_ERROR(register_search_prefilter(*connection));
    return connection;
}

Result<Connection> open_reader_connection(const std::filesystem::path& database_path) {
    return Connection::open(database_path, kReaderOpenFlags);
}

Result<void> run_opening_steps(Connection& connection) {
    RETURN_IF_ERROR(connection.execute_batch("PRAGMA journal_mode='WAL'"));
    RETURN_IF_ERROR(connection.execute_batch(kSchemaBatch));
    RETURN_IF_ERROR(ensure_keep_secs_column(connection));
    RETURN_IF_ERROR(ensure_category_totals(connection));
    RETURN_IF_ERROR(insert_default_rules(connection));
    return delete_non_persistent_copies(connection);
}

Result<void> add_keep_secs_column(Connection& connection) {
    return connection.execute_batch("ALTER TABLE settings ADD COLUMN keep_secs INTEGER");
}

Result<std::optional<std::string>> query_pref(Connection& connection, std::string_view key) {
    ASSIGN_OR_RETURN(statement, Statement::prepare_bound(connection, "SELECT value FROM prefs WHERE key = ?1", key));
    ASSIGN_OR_RETURN(row, statement->step());
    if (!*row) return std::optional<std::string>();
    ASSIGN_OR_RETURN(value, statement->column_text(0));
    return std::optional<std::string>(std::move(value).value());
}

Result<void> write_pref(Connection& connection, std::string_view key, std::string_view value) {
    RETURN_IF_ERROR(
        run(connection,
            "INSERT INTO prefs (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
            value));
    return success();
}

}  // namespace pastorium::store
