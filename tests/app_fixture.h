#pragma once
// Shared ground for the history-core tests: a temporary data folder, the real
// setup routine on the in-memory shell, copies inserted straight into the
// database, and commands dispatched synchronously.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/setup.h"
#include "commands/dispatcher.h"
#include "common/clock.h"
#include "platform/memory/memory_app.h"
#include "platform/page_protocol.h"
#include "store/database.h"

namespace pastorium::app_test {

namespace fs = std::filesystem;
using commands::CommandAnswer;
using commands::Json;

// A folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pastorium-core-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain SQLite connection of the test's own, for seeding and inspecting the
// file outside the program's locks.
class RawDb {
public:
    explicit RawDb(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &handle_) != SQLITE_OK) throw std::runtime_error("cannot open test db");
        sqlite3_busy_timeout(handle_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(handle_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "?";
            sqlite3_free(message);
            ADD_FAILURE() << "SQL failed: " << sql << ": " << text;
        }
    }
    // Every row of a query, each cell as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "SQL failed: " << sql << ": " << sqlite3_errmsg(handle_);
            return out;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
                    row.emplace_back("NULL");
                } else {
                    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                    row.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return out;
    }
    std::int64_t integer(const std::string& sql) {
        auto found = rows(sql);
        if (found.empty() || found[0].empty() || found[0][0] == "NULL") {
            ADD_FAILURE() << "no integer from " << sql;
            return -999;
        }
        return std::stoll(found[0][0]);
    }
    sqlite3* raw() { return handle_; }

private:
    sqlite3* handle_ = nullptr;
};

struct Copy {
    std::string category = "text";
    std::string data = "hello";
    std::optional<std::string> preview;  // the data itself when absent
    std::optional<std::int64_t> bytes;   // the data's length when absent
    bool pinned = false;
    std::int64_t created = 1'700'000'000;

    Copy(std::string category_text, std::string data_bytes)
        : category(std::move(category_text)), data(std::move(data_bytes)) {}
    Copy&& pin(bool on = true) && {
        pinned = on;
        return std::move(*this);
    }
    Copy&& at(std::int64_t unix_seconds) && {
        created = unix_seconds;
        return std::move(*this);
    }
    Copy&& shown_as(std::string text) && {
        preview = std::move(text);
        return std::move(*this);
    }
    Copy&& sized(std::int64_t stored_bytes) && {
        bytes = stored_bytes;
        return std::move(*this);
    }
};

// Inserts one copy with SQL; data goes in as a blob, as capture stores it.
inline std::int64_t insert_copy(sqlite3* db, const Copy& copy) {
    sqlite3_stmt* statement = nullptr;
    int prepared = sqlite3_prepare_v2(
        db, "INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6)",
        -1, &statement, nullptr);
    EXPECT_EQ(prepared, SQLITE_OK) << sqlite3_errmsg(db);
    std::string preview = copy.preview.value_or(copy.data);
    sqlite3_bind_text(statement, 1, copy.category.data(), static_cast<int>(copy.category.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, copy.data.data(), static_cast<int>(copy.data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, preview.data(), static_cast<int>(preview.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 4, copy.bytes.value_or(static_cast<std::int64_t>(copy.data.size())));
    sqlite3_bind_int64(statement, 5, copy.pinned ? 1 : 0);
    sqlite3_bind_int64(statement, 6, copy.created);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return sqlite3_last_insert_rowid(db);
}

// The details of SQLite's plan for a statement, one line per step.
inline std::vector<std::string> query_plan(store::Connection& connection, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection.raw(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr),
              SQLITE_OK)
        << sql;
    std::vector<std::string> details;
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        details.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    sqlite3_finalize(statement);
    return details;
}

// Every statement that any connection of this process runs while a recorder
// lives; optionally makes read-only opens fail, as a reader that cannot open.
class StatementRecorder {
public:
    StatementRecorder() {
        current_ = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_open));
    }
    ~StatementRecorder() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        current_ = nullptr;
    }
    std::vector<std::string> statements() {
        std::lock_guard lock(mutex_);
        return statements_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        statements_.clear();
    }
    // Connections opened before the recorder get traced from now on.
    void attach(sqlite3* handle) { sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &on_statement, nullptr); }
    int count_containing(const std::string& part) {
        auto all = statements();
        return static_cast<int>(std::count_if(all.begin(), all.end(),
                                               [&](const std::string& s) { return s.find(part) != std::string::npos; }));
    }
    bool fail_read_only_opens = false;

private:
    static int on_open(sqlite3* db, char** error, const sqlite3_api_routines*) {
        StatementRecorder* recorder = current_.load();
        if (!recorder) return SQLITE_OK;
        if (recorder->fail_read_only_opens && sqlite3_db_readonly(db, "main") == 1) {
            *error = sqlite3_mprintf("reader refused by the test");
            return SQLITE_ERROR;
        }
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_statement, nullptr);
        return SQLITE_OK;
    }
    static int on_statement(unsigned, void*, void* statement, void* text) {
        StatementRecorder* recorder = current_.load();
        if (!recorder) return 0;
        std::string sql = static_cast<const char*>(text);
        (void)statement;
        std::lock_guard lock(recorder->mutex_);
        recorder->statements_.push_back(sql);
        return 0;
    }
    static inline std::atomic<StatementRecorder*> current_{nullptr};
    std::mutex mutex_;
    std::vector<std::string> statements_;
};

// Answers one call synchronously, asynchronous commands included.
inline CommandAnswer dispatch(const platform::AppHandlePtr& app, const std::string& name, const std::string& args_json,
                              bool bytes_payload = false) {
    commands::CommandCall call;
    call.name = name;
    auto parsed = commands::parse_arguments(args_json);
    EXPECT_TRUE(parsed.ok()) << args_json;
    if (parsed) call.arguments = std::move(parsed).value();
    call.bytes_payload = bytes_payload;
    call.app = app;
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    call.respond = [promise](CommandAnswer answer) { promise->set_value(std::move(answer)); };
    if (!commands::dispatch_command(std::move(call)))
        return commands::answer_error(platform::command_not_found_text(name));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << name << " was never answered";
        return {};
    }
    return future.get();
}

inline Json parse_json(const std::string& text) { return Json::parse(text); }

// The shell's text for an argument it cannot take.
inline std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

// What one call's responder is given, and on which thread. Once every copy of
// the responder is gone, no further answer can come: `final_count` waits for that.
class AnswerLog {
public:
    commands::Responder responder() {
        auto alive = std::make_shared<char>();
        alive_ = alive;
        return [record = record_, alive](CommandAnswer answer) {
            std::lock_guard lock(record->mutex);
            record->answers.push_back(std::move(answer));
            record->threads.push_back(std::this_thread::get_id());
            record->changed.notify_all();
        };
    }
    // The first answer and the thread it came on; none within the limit.
    std::optional<std::pair<CommandAnswer, std::thread::id>> first(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(record_->mutex);
        if (!record_->changed.wait_for(lock, limit, [&] { return !record_->answers.empty(); })) return std::nullopt;
        return std::pair(record_->answers.front(), record_->threads.front());
    }
    std::size_t count() {
        std::lock_guard lock(record_->mutex);
        return record_->answers.size();
    }
    // The number of answers once the responder is gone; none while it lives past the limit.
    std::optional<std::size_t> final_count(std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!alive_.expired()) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return count();
    }

private:
    struct Record {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<CommandAnswer> answers;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    std::weak_ptr<char> alive_;
};

// Leaves the lock marked as a holder that failed inside it would.
template <class T>
void poison(Guarded<T>& guarded) {
    try {
        auto held = guarded.lock();
        throw std::runtime_error("task failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
}

// The program started on a fresh data folder under a temporary folder, with
// the in-memory shell and no background threads.
class AppTest : public ::testing::Test {
protected:
    void TearDown() override { clock::set_fixed(std::nullopt); }

    fs::path data_dir() const { return temp_.path() / "data"; }
    fs::path db_path() const { return data_dir() / store::kDatabaseFileName; }

    app::StartServices quiet_services() {
        app::StartServices services;
        services.write_diagnostic = [this](std::string_view line) { diagnostics_.emplace_back(line); };
        return services;
    }

    // Drops the test's shell and waits for its end. A task that has already answered
    // may hold the shell, and with it the data folder's lock, a moment longer.
    void end_shell() {
        app_.reset();
        if (shell_ended_.valid() && shell_ended_.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ADD_FAILURE() << "the previous shell is still held 20 s after the test let it go";
        shell_ended_ = {};
    }
    // A new shell on the test's data folder, once the previous one has ended.
    void replace_shell() {
        end_shell();
        auto ended = std::make_shared<std::promise<void>>();
        shell_ended_ = ended->get_future();
        app_ = std::shared_ptr<platform::MemoryApp>(new platform::MemoryApp(data_dir()),
                                                    [ended](platform::MemoryApp* app) {
                                                        delete app;
                                                        ended->set_value();
                                                    });
    }

    // Runs setup on a new shell; the previous shell (and its connections) goes first.
    Result<void> start(std::optional<app::StartServices> services = std::nullopt) {
        replace_shell();
        return app::setup_app(app_, services ? *services : quiet_services());
    }
    void start_ok() {
        auto started = start();
        ASSERT_TRUE(started.ok()) << started.error();
    }
    void restart_ok() { start_ok(); }

    std::shared_ptr<store::AppState> state() { return app_->state<store::AppState>(); }
    Guarded<store::Connection>& db() { return state()->db; }

    // Inserts through the program's own connection, under its lock.
    std::int64_t insert(const Copy& copy) {
        auto held = db().lock();
        return insert_copy(held->raw(), copy);
    }
    std::int64_t scalar(const std::string& sql) {
        auto held = db().lock();
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(held->raw(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        std::int64_t value = -999;
        if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    void exec(const std::string& sql) {
        auto held = db().lock();
        auto done = held->execute_batch(sql);
        ASSERT_TRUE(done.ok()) << done.error();
    }
    std::vector<std::int64_t> ids(const std::string& where = "1") {
        auto held = db().lock();
        std::vector<std::int64_t> out;
        sqlite3_stmt* statement = nullptr;
        std::string sql = "SELECT id FROM items WHERE " + where + " ORDER BY id";
        EXPECT_EQ(sqlite3_prepare_v2(held->raw(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) out.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return out;
    }

    CommandAnswer call(const std::string& name, const std::string& args_json = "{}") {
        return dispatch(app_, name, args_json);
    }
    // The success value of a call, failing the test on a rejection.
    Json ok(const std::string& name, const std::string& args_json = "{}") {
        auto answer = call(name, args_json);
        EXPECT_TRUE(answer.ok) << name << " " << args_json << " -> " << answer.json;
        return answer.json.empty() ? Json() : parse_json(answer.json);
    }
    // The rejection text of a call, failing the test on a success.
    std::string rejected(const std::string& name, const std::string& args_json = "{}") {
        auto answer = call(name, args_json);
        EXPECT_FALSE(answer.ok) << name << " " << args_json << " -> " << answer.json;
        if (answer.json.empty()) return "";
        auto value = parse_json(answer.json);
        return value.is_string() ? value.get<std::string>() : answer.json;
    }

    std::vector<std::int64_t> listed_ids(const Json& list) {
        std::vector<std::int64_t> out;
        for (const auto& item : list) out.push_back(item["id"].get<std::int64_t>());
        return out;
    }

    TempFolder temp_;
    std::shared_ptr<platform::MemoryApp> app_;
    std::future<void> shell_ended_;
    std::vector<std::string> diagnostics_;
};

// The program set up on the in-memory shell without a platform or capture:
// the history is there, and commands are dispatched to it.
class Dispatch : public AppTest {
protected:
    void SetUp() override { start_ok(); }
};

}  // namespace pastorium::app_test
