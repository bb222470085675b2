/*
 * Owns SQLite connections and prepared statements. A Connection holds the database handle plus a
 * small cache of finished statements. Statement::prepare takes a cached handle whose SQL text
 * matches exactly, or compiles a new one, and the Statement destructor hands it back reset and
 * unbound. Binding helpers and typed column readers turn each SQLite failure into an error
 * carrying the connection's own message, and the readers refuse any storage type other than the
 * one asked for. Kept statements are finalized before their connection is closed.
 */
#include "store/sqlite.h"

#include "common/unicode.h"

namespace pastorium::store {
namespace {

// Names used only in type_error messages; any code other than the four listed, SQLITE_NULL
// included, reads as "Null".
const char* storage_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Kept statements are finalized before sqlite3_close_v2, so the close happens at once
        // instead of leaving the handle as a zombie waiting on unfinalized statements.
        finalize_kept();
        if (handle_) sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        kept_ = std::move(other.kept_);
        // A moved-from vector is only valid-but-unspecified; clearing it keeps the other
        // connection's destructor from finalizing statements this one now owns.
        other.kept_.clear();
    }
    return *this;
}

Connection::~Connection() {
    finalize_kept();
    if (handle_) sqlite3_close_v2(handle_);
}

// Matches on the text SQLite stored at prepare time, byte for byte. The statement is removed from
// the cache so no two Statement objects share a handle; nullptr tells prepare to compile.
sqlite3_stmt* Connection::take_kept(std::string_view sql) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        const char* text = sqlite3_sql(*it);
        if (text && sql == text) {
            sqlite3_stmt* found = *it;
            kept_.erase(it);
            return found;
        }
    }
    return nullptr;
}

void Connection::keep(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // A moved-from or closed connection has no owner for the statement, so it is finalized at
    // once.
    if (!handle_) {
        sqlite3_finalize(statement);
        return;
    }
    // The oldest goes first; a text asked again moves to the back.
    if (kept_.size() == kKeptStatements) {
        // With 32 already kept, handing back a 33rd finalizes the one at the front.
        sqlite3_finalize(kept_.front());
        kept_.erase(kept_.begin());
    }
    kept_.push_back(statement);
}

void Connection::finalize_kept() {
    for (sqlite3_stmt* statement : kept_) sqlite3_finalize(statement);
    kept_.clear();
}

std::size_t Connection::largest_value_bytes() const {
    if (!handle_) return 0;
    // A negative new value only reads the limit without changing it.
    int limit = sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, -1);
    return limit > 0 ? static_cast<std::size_t>(limit) : 0;
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even on failure; its message is more specific
        // than the bare code's, and the handle must still be closed.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        if (handle) sqlite3_close_v2(handle);
        return make_error(message);
    }
    // Wrapped before further calls, so the handle is closed on any later return path.
    Connection connection(handle);
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, 5000);
    return connection;
}

Result<void> Connection::execute_batch(std::string_view sql) {
    // sqlite3_exec needs NUL-terminated text, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string error = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        return make_error(error);
    }
    return success();
}

Statement::~Statement() {
    // A moved-from Statement has a null handle and returns nothing.
    if (handle_) connection_->keep(handle_);
}

Result<Statement> Statement::prepare(Connection& connection, std::string_view sql) {
    if (sqlite3_stmt* kept = connection.take_kept(sql)) return Statement(connection, kept);
    sqlite3_stmt* handle = nullptr;
    // Passing the byte count lets SQLite read sql without a terminating NUL.
    int code = sqlite3_prepare_v2(connection.raw(), sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) return make_error(connection.last_error());
    return Statement(connection, handle);
}

Error Statement::bind_error() const { return make_error(connection_->last_error()); }

Result<void> Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(handle_, index, value) != SQLITE_OK) return bind_error();
    return success();
}

Result<void> Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bind_null(index);
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    if (sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return bind_error();
    return success();
}

Result<void> Statement::bind_blob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob64(handle_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        return bind_error();
    return success();
}

Result<void> Statement::bind_value(int index, BorrowedBlob blob) {
    // A zero-length blob needs a non-null pointer to stay a blob rather than NULL.
    static constexpr std::uint8_t kNothing = 0;
    const void* bytes = blob.bytes.empty() ? &kNothing : blob.bytes.data();
    // SQLITE_STATIC means SQLite reads the caller's bytes in place until the binding is cleared,
    // which keep() does when the statement is returned.
    if (sqlite3_bind_blob64(handle_, index, bytes, blob.bytes.size(), SQLITE_STATIC) != SQLITE_OK)
        return bind_error();
    return success();
}

Result<void> Statement::bind_null(int index) {
    if (sqlite3_bind_null(handle_, index) != SQLITE_OK) return bind_error();
    return success();
}

Result<void> Statement::bind_pointer(int index, const void* pointer, const char* type) {
    // The null destructor means SQLite never frees the object; the type string must equal the one
    // the SQL function asks for, or it reads a null pointer.
    if (sqlite3_bind_pointer(handle_, index, const_cast<void*>(pointer), type, nullptr) != SQLITE_OK)
        return bind_error();
    return success();
}

Result<bool> Statement::step() {
    int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Any code other than ROW or DONE, BUSY after the 5000 ms timeout included, becomes an error.
    return make_error(connection_->last_error());
}

Result<std::int64_t> Statement::execute() {
    for (;;) {
        ASSIGN_OR_RETURN(row, step());
        if (!*row) break;
    }
    // changes() counts rows from the connection's most recent INSERT, UPDATE or DELETE, which is
    // this statement once it has run.
    return connection_->changes();
}

Error Statement::type_error(int index) const {
    const char* name = sqlite3_column_name(handle_, index);
    return make_error(std::string("Invalid column type ") + storage_type_name(column_type(index)) +
                      " at index: " + std::to_string(index) + ", name: " + (name ? name : ""));
}

Result<std::int64_t> Statement::column_int(int index) const {
    if (index >= column_count()) return make_error("Invalid column index: " + std::to_string(index));
    if (column_type(index) != SQLITE_INTEGER) return type_error(index);
    return static_cast<std::int64_t>(sqlite3_column_int64(handle_, index));
}

Result<std::optional<std::int64_t>> Statement::column_optional_int(int index) const {
    if (index >= column_count()) return make_error("Invalid column index: " + std::to_string(index));
    if (column_type(index) == SQLITE_NULL) return std::optional<std::int64_t>();
    if (column_type(index) != SQLITE_INTEGER) return type_error(index);
    return std::optional<std::int64_t>(sqlite3_column_int64(handle_, index));
}

Result<std::string> Statement::column_text(int index) const {
    ASSIGN_OR_RETURN(text, column_text_view(index));
    return std::string(*text);
}

Result<std::string_view> Statement::column_text_view(int index) const {
    if (index >= column_count()) return make_error("Invalid column index: " + std::to_string(index));
    if (column_type(index) != SQLITE_TEXT) return type_error(index);
    auto data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
    // A zero-length value can come back as a null pointer; it becomes an empty view rather than a
    // view of null. The view lasts only until the next step or reset.
    std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
    if (auto problem = unicode::utf8_problem(text))
        return make_error("Conversion error from type Text at index: " + std::to_string(index) + ", " + *problem);
    return text;
}

Result<void> Statement::check_int(int index) const {
    if (index >= column_count()) return make_error("Invalid column index: " + std::to_string(index));
    if (column_type(index) != SQLITE_INTEGER) return type_error(index);
    return success();
}

Result<std::string_view> Statement::column_blob(int index) const {
    if (index >= column_count()) return make_error("Invalid column index: " + std::to_string(index));
    if (column_type(index) != SQLITE_BLOB) return type_error(index);
    auto data = static_cast<const char*>(sqlite3_column_blob(handle_, index));
    // As with text, a null pointer for an empty blob yields an empty view.
    return std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
}

Result<std::optional<std::string_view>> Statement::column_optional_blob(int index) const {
    if (index >= column_count()) return make_error("Invalid column index: " + std::to_string(index));
    // NULL is checked before column_blob so that it answers an empty optional instead of a type
    // error.
    if (column_type(index) == SQLITE_NULL) return std::optional<std::string_view>();
    ASSIGN_OR_RETURN(blob, column_blob(index));
    return std::optional<std::string_view>(*blob);
}

}  // namespace pastorium::store
