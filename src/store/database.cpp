#include "store/database.h"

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
