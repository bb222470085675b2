#pragma once
// The history database: the file, its schema and migration, the two
// connections, the shared state that carries them, and the preference rows.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/guarded.h"
#include "store/sqlite.h"

namespace pastorium::store {

inline constexpr const char* kDatabaseFileName = "pastorium.db";
// READWRITE | CREATE | URI | NOMUTEX
inline constexpr int kMainOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// READONLY | NOMUTEX
inline constexpr int kReaderOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

// The state the shell keeps for the whole run. Every statement runs on `db`
// under its lock, except picture fetches, which prefer `image_reader`. When
// both are held, `image_reader` is taken first.
struct AppState {
    Guarded<Connection> db;
    Guarded<std::optional<Connection>> image_reader;

    AppState(Connection main, std::optional<Connection> reader)
        : db(std::move(main)), image_reader(std::move(reader)) {}
};

Result<Connection> open_main_connection(const std::filesystem::path& database_path);
Result<Connection> open_reader_connection(const std::filesystem::path& database_path);

// Journal mode, schema, the keep_secs migration, the default rules and the
// deletion of copies that do not survive a restart, in that order.
Result<void> run_opening_steps(Connection& connection);

Result<void> add_keep_secs_column(Connection& connection);

// The caller holds the lock of the connection it passes.
Result<std::optional<std::string>> query_pref(Connection& connection, std::string_view key);
Result<void> write_pref(Connection& connection, std::string_view key, std::string_view value);

}  // namespace pastorium::store
