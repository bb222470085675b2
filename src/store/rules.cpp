/*
 * Builds the settings table's SQL from kRuleFields, so the read, update and insert statements all
 * list the rule fields in one shared order. Each field is bound or read by visiting its member
 * pointer. The count and size limits are applied per category, and the keep-for pruning across all
 * categories. A background thread calls retention_pass every 60 seconds; it prunes under the db
 * lock and emits an event only after the lock is released.
 */
#include "store/rules.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "common/clock.h"
#include "common/overloaded.h"
#include "platform/page_events.h"
#include "store/database.h"
#include "store/items.h"

namespace pastorium::store {
namespace {

// The fields from `first` on, each written by `part` from its index, joined by ", ".
template <class Part>
std::string list_fields(Part part, std::size_t first = 0) {
    std::string list;
    for (std::size_t index = first; index < kRuleFields.size(); ++index)
        list += (list.empty() ? "" : ", ") + part(index);
    return list;
}

// Looks a field's column name up by its position in kRuleFields.
std::string field_name(std::size_t index) { return kRuleFields[index].name; }
// SQLite parameters are 1-based, so field 0 binds to ?1.
std::string parameter(std::size_t index) { return "?" + std::to_string(index + 1); }

// "SELECT category, max_items, ... FROM settings", in the fields' order.
const std::string& settings_columns() {
    // A function-local static is built once, on first use, with thread-safe initialisation.
    static const std::string sql = "SELECT " + list_fields(field_name) + " FROM settings";
    return sql;
}

// The first field names the row; the others are set from ?2, ?3, ...
const std::string& update_rule_sql() {
    // With the current fields this gives "UPDATE settings SET max_items = ?2, max_mb = ?3, persist
    // = ?4, keep_secs = ?5 WHERE category = ?1". That lines up with run_with_rule binding field i
    // to ?(i+1).
    static const std::string sql =
        "UPDATE settings SET " +
        list_fields([](std::size_t index) { return field_name(index) + " = " + parameter(index); }, 1) + " WHERE " +
        field_name(0) + " = " + parameter(0);
    return sql;
}

const std::string& insert_rule_sql() {
    // With the current fields this gives "INSERT OR IGNORE INTO settings (category, max_items,
    // max_mb, persist, keep_secs) VALUES (?1, ?2, ?3, ?4, ?5)".
    static const std::string sql = "INSERT OR IGNORE INTO settings (" + list_fields(field_name) + ") VALUES (" +
                                   list_fields(parameter) + ")";
    return sql;
}

// Runs one of the statements above with the rule's fields bound to ?1, ?2, ... in their order.
Result<std::int64_t> run_with_rule(Connection& connection, const std::string& sql, const CategorySettings& settings) {
    // The statement's execute result is returned; set_settings reads it as the number of rows
    // changed.
    ASSIGN_OR_RETURN(statement, Statement::prepare(connection, sql));
    for (std::size_t index = 0; index < kRuleFields.size(); ++index) {
        int position = static_cast<int>(index) + 1;
        RETURN_IF_ERROR(std::visit(
            Overloaded{[&](std::string CategorySettings::*text) { return statement->bind_text(position, settings.*text); },
                       [&](std::optional<std::int64_t> CategorySettings::*limit) {
                           return statement->bind(position, settings.*limit);
                       },
                       [&](bool CategorySettings::*flag) {
                           // A flag is stored as the integer 1 or 0.
                           return statement->bind(position, std::int64_t{settings.*flag ? 1 : 0});
                       }},
            kRuleFields[index].member));
    }
    return statement->execute();
}

// 2^20 bytes; max_mb is counted in mebibytes.
constexpr std::int64_t kBytesPerMiB = 1'048'576;

}  // namespace

nlohmann::ordered_json serialize_category_settings(const CategorySettings& settings) {
    // ordered_json keeps the members in kRuleFields order, and an unset limit is written as null.
    nlohmann::ordered_json object;
    for (const RuleField& field : kRuleFields) {
        std::visit(Overloaded{[&](std::optional<std::int64_t> CategorySettings::*limit) {
                                  const auto& value = settings.*limit;
                                  object[field.name] = value ? nlohmann::ordered_json(*value) : nullptr;
                              },
                              [&](auto member) { object[field.name] = settings.*member; }},
                   field.member);
    }
    return object;
}

Result<CategorySettings> map_settings_row(const Statement& row) {
    CategorySettings settings;
    // Column i is read into field i, and the first failing column stops the mapping with its
    // error.
    for (int column = 0; column < static_cast<int>(kRuleFields.size()); ++column) {
        Result<void> read = std::visit(
            Overloaded{[&](std::string CategorySettings::*text) -> Result<void> {
                           ASSIGN_OR_RETURN(value, row.column_text(column));
                           settings.*text = std::move(value).value();
                           return success();
                       },
                       [&](std::optional<std::int64_t> CategorySettings::*limit) -> Result<void> {
                           ASSIGN_OR_RETURN(value, row.column_optional_int(column));
                           settings.*limit = *value;
                           return success();
                       },
                       [&](bool CategorySettings::*flag) -> Result<void> {
                           ASSIGN_OR_RETURN(value, row.column_int(column));
                           settings.*flag = *value != 0;
                           return success();
                       }},
            kRuleFields[static_cast<std::size_t>(column)].member);
        RETURN_IF_ERROR(std::move(read));
    }
    return settings;
}

Result<std::vector<CategorySettings>> get_settings(Guarded<Connection>& db) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    // Rows come back sorted by category name.
    ASSIGN_OR_RETURN(statement, Statement::prepare(*held, settings_columns() + " ORDER BY category"));
    return statement->collect_rows(map_settings_row);
}

Result<void> set_settings(Guarded<Connection>& db, const CategorySettings& settings) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    ASSIGN_OR_RETURN(changed, run_with_rule(*held, update_rule_sql(), settings));
    // A category with no settings row changes nothing and is not an error: no row is inserted and
    // no limits are applied.
    if (*changed == 0) return success();
    return enforce_limits(*held, settings.category);
}

Result<void> insert_rule_if_missing(Connection& connection, const CategorySettings& settings) {
    RETURN_IF_ERROR(run_with_rule(connection, insert_rule_sql(), settings));
    return success();
}

// A category without a settings row is an error. Example for max_items = 10: with 12 rows, 2 of
// them pinned, the 2 oldest unpinned rows by id are deleted. Pinned rows count toward the total
// but are never deleted, so with 11 pinned and 3 unpinned all 3 unpinned rows go.
Result<void> enforce_limits(Connection& connection, std::string_view category) {
    CategorySettings rules;
    {
        ASSIGN_OR_RETURN(statement, Statement::prepare_bound(
                                        connection, settings_columns() + " WHERE category = ?1", category));
        ASSIGN_OR_RETURN(row, statement->step());
        if (!*row) return make_error(kQueryReturnedNoRows);
        ASSIGN_OR_RETURN(mapped, map_settings_row(*statement));
        rules = std::move(mapped).value();
    }

    if (rules.max_items) {
        RETURN_IF_ERROR(run(
            connection,
            "DELETE FROM items WHERE id IN (SELECT id FROM items WHERE category = ?1 AND pinned = 0 ORDER BY id ASC "
            "LIMIT max(0, (SELECT count(*) FROM items WHERE category = ?1) - ?2))",
            category, *rules.max_items));
    }

    if (rules.max_mb) {
        // A limit too large for 64-bit bytes can never be exceeded; clamp instead of wrapping.
        std::int64_t threshold;
        // Example: max_mb = 5 gives 5,242,880 bytes. On overflow a positive limit clamps to the
        // largest value and a negative one to the smallest.
        if (__builtin_mul_overflow(*rules.max_mb, kBytesPerMiB, &threshold))
            threshold = *rules.max_mb < 0 ? std::numeric_limits<std::int64_t>::min()
                                          : std::numeric_limits<std::int64_t>::max();
        // Deletes one oldest unpinned row per pass and re-reads the stored totals after each
        // deletion. The loop stops once the stored size fits or no unpinned row is left. Stored
        // sizes are used here, not sizes measured on disk.
        for (;;) {
            ASSIGN_OR_RETURN(totals, stored_totals(connection, category));
            if (totals->bytes <= threshold) break;
            ASSIGN_OR_RETURN(statement, Statement::prepare_bound(connection,
                                                                 "DELETE FROM items WHERE id = (SELECT id FROM items "
                                                                 "WHERE category = ?1 AND pinned = 0 ORDER BY id ASC "
                                                                 "LIMIT 1)",
                                                                 category));
            ASSIGN_OR_RETURN(deleted, statement->execute());
            if (*deleted == 0) break;
        }
    }
    return success();
}

Result<std::int64_t> prune_expired(Connection& connection, std::int64_t now) {
    ASSIGN_OR_RETURN(statement, Statement::prepare_bound(connection, kPruneExpiredSql, now));
    return statement->execute();
}

// A missing application state aborts the process. A poisoned lock or a failed prune skips the pass
// silently.
void retention_pass(platform::AppHandle& app) {
    auto state = app.state<AppState>();
    if (!state) {
        std::fputs("retention: the application state is missing\n", stderr);
        std::abort();
    }
    std::int64_t deleted = 0;
    {
        auto held = state->db.lock();
        if (held.poisoned()) return;
        auto pruned = prune_expired(*held, clock::now());
        if (!pruned) return;
        deleted = *pruned;
    }
    // The event is sent after the lock's block has closed, and its result is ignored.
    if (deleted > 0) (void)app.emit(platform::kExpiredEvent, deleted);
}

void retention_loop(platform::AppHandlePtr app) {
    for (;;) {
        // The sleep comes before each pass, so the first prune runs 60 seconds after the loop
        // starts.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        retention_pass(*app);
    }
}

}  // namespace pastorium::store
