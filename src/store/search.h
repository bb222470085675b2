#pragma once
// Searching the history for a text, in list order, without reading pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "store/items.h"
#include "store/sqlite.h"

namespace pastorium::store {

// Lets search filter rows inside SQLite; every main connection gets it when opened.
Result<void> register_search_prefilter(Connection& connection);

// The lowest and highest row id, where the unpinned scan starts and stops.
// Two scalar subqueries, each answered from one end of the table; a lone
// "min(id), max(id)" would read the whole index.
inline constexpr const char* kRowIdBoundsSql = "SELECT (SELECT min(id) FROM items), (SELECT max(id) FROM items)";

Result<std::vector<ItemSummary>> search_items(Guarded<Connection>& db, const std::optional<std::string>& category,
                                              std::string_view query, std::uint64_t limit);

}  // namespace pastorium::store
