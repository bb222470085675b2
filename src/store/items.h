#pragma once
// Listing and the small operations on copies and categories: reading a
// copy's payload, storing a captured copy, pinning, deleting, counting.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/guarded.h"
#include "content/clip_content.h"
#include "store/database.h"
#include "store/sqlite.h"

namespace pastorium::store {

struct ItemSummary {
    std::int64_t id = 0;
    std::string category;
    std::string preview;
    std::int64_t bytes = 0;
    bool pinned = false;
    std::int64_t created = 0;
};

// The category's newest copy's hash, for the repeat test. "+category" keeps
// SQLite off idx_items_cat, whose range it would read whole and sort: walking
// the row ids down stops at the category's newest row, which for the copy just
// made is almost always the newest of all.
inline constexpr const char* kNewestHashSql = "SELECT hash FROM items WHERE +category = ?1 ORDER BY id DESC LIMIT 1";

// A category's copies and the sum of their stored sizes. The sum is taken in
// floating point, exact for any real history (below 2^53 bytes), and a
// tampered size cannot make it fail: a negative one counts as 0 and the sum
// stops at the largest 64-bit value.
inline constexpr const char* kCategoryCountAndBytesSql =
    "SELECT count(*), CAST(total(max(bytes, 0)) AS INTEGER) FROM items WHERE category = ?1";

// The summary columns that listing and search read, in map_item_row's order.
inline constexpr const char* kListColumns = "SELECT id, category, preview, bytes, pinned, created";
// The index that holds those columns in list order (pinned, then id, within a category).
inline constexpr const char* kListOrderIndex = "INDEXED BY idx_items_list";

// A compact JSON array of the copies in list order, each an object of id, category, preview,
// bytes, pinned and created in that order; text that is not UTF-8 has U+FFFD in its place.
std::string serialize_item_list(const std::vector<ItemSummary>& items);

// Builds a summary from columns 0..5 (id, category, preview, bytes, pinned, created).
Result<ItemSummary> map_item_row(const Statement& row);

Result<std::vector<ItemSummary>> list_items(Guarded<Connection>& db, std::string_view category, std::int64_t limit,
                                            std::int64_t offset);

// On-disk size of a file copy's regular files (links followed), or -1 when the
// payload is not a JSON array of texts or names no regular file.
std::int64_t files_disk_size(std::string_view data);

// File copies' payloads, loaded under the lock; sizes measured after it is released.
std::vector<std::pair<std::size_t, std::string>> collect_file_payloads(const std::vector<ItemSummary>& items,
                                                                        Connection& connection);
void fix_file_sizes(std::vector<ItemSummary>& items, const std::vector<std::pair<std::size_t, std::string>>& payloads);

struct CategoryCounts {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
};

// Sums up to here are exact in floating point, so the kept total equals the sum over the table.
inline constexpr std::int64_t kExactTotalBytes = std::int64_t{1} << 53;

// The category's copies and stored sizes, as kCategoryCountAndBytesSql answers
// them, read from the totals the triggers keep where those are exact.
Result<CategoryCounts> stored_totals(Connection& connection, std::string_view category);
// The stored totals, except that a file copy's size is measured on disk now.
Result<CategoryCounts> counts(Guarded<Connection>& db, std::string_view category);
Result<void> set_pinned(Guarded<Connection>& db, std::int64_t id, bool pinned);
Result<void> delete_item(Guarded<Connection>& db, std::int64_t id);
Result<std::uint64_t> clear_category(Guarded<Connection>& db, std::string_view category);
Result<std::string> get_text(Guarded<Connection>& db, std::int64_t id);

struct ItemPayload {
    std::string category;
    std::string data;
};
// The caller holds the connection's lock; none when no row has the id.
Result<std::optional<ItemPayload>> item_payload(Connection& connection, std::int64_t id);
// The same under the lock; "no such item" when no row has the id.
Result<ItemPayload> load_item_payload(Guarded<Connection>& db, std::int64_t id);
// A picture's payload through `image_reader`, so picture fetches do not wait on
// `db`, or through `db` when the reader could not be opened.
Result<ItemPayload> load_picture_payload(AppState& state, std::int64_t id);

// Stores a captured copy unless it repeats its category's newest copy, then
// applies the category's limits and every keep-for rule, all under the one
// hold of the lock the caller has. False for a repeat.
Result<bool> insert_captured_item(Connection& connection, const content::CapturedItem& item, std::int64_t created);

}  // namespace pastorium::store
