#pragma once
// Per-category rules (count, size, keep-for time, survive a restart) and the
// operations that apply them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/guarded.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace pastorium::store {

struct CategorySettings {
    std::string category;
    std::optional<std::int64_t> max_items;
    std::optional<std::int64_t> max_mb;
    bool persist = true;
    std::optional<std::int64_t> keep_secs;
};

// The rule fields in their one order: the settings table's columns (the
// statements that read, update and insert a row are built from it), the
// members the page gets, and the positions of the array form it may send.
// The first one names the row.
using RuleMember = std::variant<std::string CategorySettings::*, std::optional<std::int64_t> CategorySettings::*,
                                bool CategorySettings::*>;
struct RuleField {
    const char* name;
    RuleMember member;
};
inline constexpr std::array<RuleField, 5> kRuleFields = {{
    {"category", &CategorySettings::category},
    {"max_items", &CategorySettings::max_items},
    {"max_mb", &CategorySettings::max_mb},
    {"persist", &CategorySettings::persist},
    {"keep_secs", &CategorySettings::keep_secs},
}};

nlohmann::ordered_json serialize_category_settings(const CategorySettings& settings);
Result<CategorySettings> map_settings_row(const Statement& row);

Result<std::vector<CategorySettings>> get_settings(Guarded<Connection>& db);
Result<void> set_settings(Guarded<Connection>& db, const CategorySettings& settings);

// The caller holds the connection's lock for these.
// Adds the category's row with these rules; a row already there stays as it is.
Result<void> insert_rule_if_missing(Connection& connection, const CategorySettings& settings);
Result<void> enforce_limits(Connection& connection, std::string_view category);
Result<std::int64_t> prune_expired(Connection& connection, std::int64_t now);

// prune_expired's statement. The settings rows with a keep-for time drive it
// (CROSS JOIN keeps them the outer loop), and each ranges over idx_items_cat
// below its cut-off, so with no keep-for time it reads no copy at all.
inline constexpr const char* kPruneExpiredSql =
    "DELETE FROM items WHERE id IN (SELECT i.id FROM settings s CROSS JOIN items i INDEXED BY idx_items_cat "
    "WHERE s.keep_secs IS NOT NULL AND i.category = s.category AND i.created < ?1 - s.keep_secs AND i.pinned = 0)";

// One pass of the retention thread: prunes with the clock's time and emits
// "expired" when copies went. A poisoned lock skips the pass.
void retention_pass(platform::AppHandle& app);
// Every 60 seconds, forever.
[[noreturn]] void retention_loop(platform::AppHandlePtr app);

}  // namespace pastorium::store
