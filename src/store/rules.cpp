#include "store/rules.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "common/clock.h"
#include "store/database.h"

namespace pastorium::store {
namespace {

constexpr const char* kSettingsColumns = "SELECT category, max_items, max_mb, persist, keep_secs FROM settings";
constexpr std::int64_t kBytesPerMiB = 1'048'576;

Result<std::int64_t> category_total_bytes(Connection& connection, std::string_view category) {
    ASSIGN_OR_RETURN(
        statement, Statement::prepare_bound(connection, "SELECT coalesce(sum(bytes), 0) FROM items WHERE category = ?1",
                                            category));
    ASSIGN_OR_RETURN(row, statement->step());
    if (!*row) return make_error(kQueryReturnedNoRows);
    return statement->column_int(0);
}

}  // namespace

nlohmann::ordered_json serialize_category_settings(const CategorySettings& settings) {
    auto optional = [](const std::optional<std::int64_t>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json object;
    object["category"] = settings.category;
    object["max_items"] = optional(settings.max_items);
    object["max_mb"] = optional(settings.max_mb);
    object["persist"] = settings.persist;
    object["keep_secs"] = optional(settings.keep_secs);
    return object;
}

Result<CategorySettings> map_settings_row(const Statement& row) {
    CategorySettings settings;
    ASSIGN_OR_RETURN(category, row.column_text(0));
    ASSIGN_OR_RETURN(max_items, row.column_optional_int(1));
    ASSIGN_OR_RETURN(max_mb, row.column_optional_int(2));
    ASSIGN_OR_RETURN(persist, row.column_int(3));
    ASSIGN_OR_RETURN(keep_secs, row.column_optional_int(4));
    settings.category = std::move(category).value();
    settings.max_items = *max_items;
    settings.max_mb = *max_mb;
    settings.persist = *persist != 0;
    settings.keep_secs = *keep_secs;
    return settings;
}

Result<std::vector<CategorySettings>> get_settings(Guarded<Connection>& db) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    ASSIGN_OR_RETURN(statement, Statement::prepare(*held, std::string(kSettingsColumns) + " ORDER BY category"));
    std::vector<CategorySettings> rows;
    for (;;) {
        ASSIGN_OR_RETURN(row, statement->step());
        if (!*row) break;
        ASSIGN_OR_RETURN(settings, map_settings_row(*statement));
        rows.push_back(std::move(settings).value());
    }
    return rows;
}

Result<void> set_settings(Guarded<Connection>& db, const CategorySettings& settings) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    ASSIGN_OR_RETURN(changed, run(*held,
                                  "UPDATE settings SET max_items = ?2, max_mb = ?3, persist = ?4, keep_secs = ?5 "
                                  "WHERE category = ?1",
                                  settings.category, settings.max_items, settings.max_mb,
                                  std::int64_t{settings.persist ? 1 : 0}, settings.keep_secs));
    if (*changed == 0) return success();
    return enforce_limits(*held, settings.category);
}

Result<void> enforce_limits(Connection& connection, std::string_view category) {
    CategorySettings rules;
    {
        ASSIGN_OR_RETURN(statement, Statement::prepare_bound(
                                        connection, std::string(kSettingsColumns) + " WHERE category = ?1", category));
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
        if (__builtin_mul_overflow(*rules.max_mb, kBytesPerMiB, &threshold))
            threshold = *rules.max_mb < 0 ? std::numeric_limits<std::int64_t>::min()
                                          : std::numeric_limits<std::int64_t>::max();
        for (;;) {
            ASSIGN_OR_RETURN(total, category_total_bytes(connection, category));
            if (*total <= threshold) break;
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
    if (deleted > 0) (void)app.emit("expired", deleted);
}

void retention_loop(platform::AppHandlePtr app) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        retention_pass(*app);
    }
}

}  // namespace pastorium::store
