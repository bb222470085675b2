#pragma once
// A thin owner of SQLite connections and statements. Every error comes back as
// the database's own message text; values from outside always go in as bound
// parameters.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"

namespace pastorium::store {

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    Connection(Connection&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), kept_(std::move(other.kept_)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens with extended result codes and a 5000 ms busy timeout.
    static Result<Connection> open(const std::filesystem::path& path, int flags);

    // Runs one or more statements that take no parameters.
    Result<void> execute_batch(std::string_view sql);

    std::int64_t changes() const { return sqlite3_changes64(handle_); }
    // The longest text or blob one value may hold (SQLite's length limit), so
    // the most one row's content can be; 0 when closed.
    std::size_t largest_value_bytes() const;
    std::string last_error() const { return sqlite3_errmsg(handle_); }
    sqlite3* raw() const { return handle_; }
    bool is_open() const { return handle_ != nullptr; }

private:
    friend class Statement;
    // Statements done with, reset and unbound, kept for their text's next use: the page asks the
    // same few questions over and over, and compiling one costs as much as running it.
    static constexpr std::size_t kKeptStatements = 32;
    sqlite3_stmt* take_kept(std::string_view sql);
    void keep(sqlite3_stmt* statement);
    void finalize_kept();

    sqlite3* handle_ = nullptr;
    std::vector<sqlite3_stmt*> kept_;
};

// A BLOB parameter for prepare_bound and run; a std::string_view binds as TEXT.
struct Blob {
    std::string_view bytes;
};

// A BLOB parameter that SQLite reads in place instead of copying, for large
// payloads: the bytes must outlive the statement, as they do within run().
struct BorrowedBlob {
    std::span<const std::uint8_t> bytes;
};

// A prepared statement, handed back to its connection (reset, its values unbound) when it goes
// out of scope, so it must end while its connection's lock is still held.
class Statement {
public:
    Statement(Statement&& other) noexcept
        : connection_(other.connection_), handle_(std::exchange(other.handle_, nullptr)) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    static Result<Statement> prepare(Connection& connection, std::string_view sql);
    // Prepares the statement and binds the values to ?1, ?2, ... in order:
    // integers, optional integers (NULL when empty), texts, Blob.
    template <class... Values>
    static Result<Statement> prepare_bound(Connection& connection, std::string_view sql, const Values&... values) {
        ASSIGN_OR_RETURN(statement, prepare(connection, sql));
        int index = 0;
        Result<void> bound = success();
        ((bound = bound ? statement->bind_value(++index, values) : std::move(bound)), ...);
        RETURN_IF_ERROR(std::move(bound));
        return std::move(statement).value();
    }

    // Parameters are numbered from 1, as ?1, ?2 ... in the statement text.
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, std::optional<std::int64_t> value);
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_blob(int index, std::string_view bytes);
    Result<void> bind_null(int index);
    // Hands a C++ object to an SQL function of ours for the statement's lifetime.
    Result<void> bind_pointer(int index, const void* pointer, const char* type);
    Result<void> bind_value(int index, std::int64_t value) { return bind(index, value); }
    Result<void> bind_value(int index, std::optional<std::int64_t> value) { return bind(index, value); }
    Result<void> bind_value(int index, std::string_view text) { return bind_text(index, text); }
    Result<void> bind_value(int index, Blob blob) { return bind_blob(index, blob.bytes); }
    Result<void> bind_value(int index, BorrowedBlob blob);

    // Makes the statement ready to run again with new bindings.
    void reset() {
        sqlite3_reset(handle_);
        sqlite3_clear_bindings(handle_);
    }

    // True while a row is available.
    Result<bool> step();
    // Every row still to come, each made by `map` from this statement (answering
    // a Result); the first failure answers.
    template <class Map>
    auto collect_rows(Map map) -> Result<std::vector<std::remove_cvref_t<decltype(*map(std::declval<const Statement&>()))>>> {
        std::vector<std::remove_cvref_t<decltype(*map(std::declval<const Statement&>()))>> rows;
        for (;;) {
            ASSIGN_OR_RETURN(row, step());
            if (!*row) return rows;
            ASSIGN_OR_RETURN(mapped, map(static_cast<const Statement&>(*this)));
            rows.push_back(std::move(mapped).value());
        }
    }
    // Runs to completion and answers the number of rows changed.
    Result<std::int64_t> execute();

    int column_count() const { return sqlite3_column_count(handle_); }
    int column_type(int index) const { return sqlite3_column_type(handle_, index); }
    // Typed reads: a value of another storage type is an error, never a coercion.
    Result<std::int64_t> column_int(int index) const;
    Result<std::optional<std::int64_t>> column_optional_int(int index) const;
    Result<std::string> column_text(int index) const;
    Result<std::string_view> column_blob(int index) const;
    // The bytes of a TEXT column, or the error column_text would answer.
    Result<std::string_view> column_text_view(int index) const;
    // The error column_int would answer, without reading the value.
    Result<void> check_int(int index) const;
    Result<std::optional<std::string_view>> column_optional_blob(int index) const;

private:
    Statement(Connection& connection, sqlite3_stmt* handle) : connection_(&connection), handle_(handle) {}
    Error bind_error() const;
    Error type_error(int index) const;

    Connection* connection_;
    sqlite3_stmt* handle_;
};

// Runs a statement that answers no rows, its values bound as prepare_bound
// binds them; the number of rows it changed.
template <class... Values>
Result<std::int64_t> run(Connection& connection, std::string_view sql, const Values&... values) {
    ASSIGN_OR_RETURN(statement, Statement::prepare_bound(connection, sql, values...));
    return statement->execute();
}

inline constexpr const char* kQueryReturnedNoRows = "Query returned no rows";

}  // namespace pastorium::store
