/*
 * Reads and writes the items table: listing a category's summaries, counting its copies and bytes,
 * pinning, deleting, clearing, fetching payloads and storing captured copies. Functions taking a
 * Guarded<Connection> lock it themselves and return kPoisonedLock when the lock is poisoned; those
 * taking a bare Connection& expect the caller to hold the lock already. For file copies the stored
 * byte count is replaced by a size measured on disk. The payloads are copied out while the lock is
 * held, the lock is released, and only then is the file system queried. Inserting a captured copy
 * is followed at once by the category's limits and the expiry prune, on the same connection.
 */
#include "store/items.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/unicode.h"
#include "content/file_list.h"
#include "store/rules.h"

namespace pastorium::store {

namespace {

// Compact output (indent -1), non-ASCII kept as raw UTF-8 (ensure_ascii false), and the replace
// handler puts U+FFFD for invalid UTF-8 instead of throwing, so a malformed preview cannot abort
// the whole list.
void append_json_text(std::string& out, const std::string& text) {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string serialize_item_list(const std::vector<ItemSummary>& items) {
    // Written member by member: a page of rows is answered at every copy the open window sees,
    // and a JSON object per row cost as much as reading the rows.
    std::string out = "[";
    // Only a capacity hint of about 128 bytes per row; longer previews still grow the string as
    // usual.
    out.reserve(items.size() * 128);
    for (const ItemSummary& item : items) {
        // Anything past the opening bracket means an object was already written, so every object
        // but the first is preceded by a comma; an empty vector yields "[]".
        if (out.size() > 1) out += ',';
        out += "{\"id\":";
        out += std::to_string(item.id);
        out += ",\"category\":";
        append_json_text(out, item.category);
        out += ",\"preview\":";
        append_json_text(out, item.preview);
        out += ",\"bytes\":";
        out += std::to_string(item.bytes);
        out += item.pinned ? ",\"pinned\":true" : ",\"pinned\":false";
        out += ",\"created\":";
        out += std::to_string(item.created);
        out += '}';
    }
    out += ']';
    return out;
}

// Every column is read before any member is set, so the first failing column returns its error and
// no half-filled summary escapes. Any nonzero pinned value counts as pinned.
Result<ItemSummary> map_item_row(const Statement& row) {
    ItemSummary item;
    ASSIGN_OR_RETURN(id, row.column_int(0));
    ASSIGN_OR_RETURN(category, row.column_text(1));
    ASSIGN_OR_RETURN(preview, row.column_text(2));
    ASSIGN_OR_RETURN(bytes, row.column_int(3));
    ASSIGN_OR_RETURN(pinned, row.column_int(4));
    ASSIGN_OR_RETURN(created, row.column_int(5));
    item.id = *id;
    item.category = std::move(category).value();
    item.preview = std::move(preview).value();
    item.bytes = *bytes;
    item.pinned = *pinned != 0;
    item.created = *created;
    return item;
}

// The query is forced through idx_items_list, so rows come back pinned first, then newest id
// first. Limit and offset are bound as parameters; in SQLite a negative LIMIT means no limit.
Result<std::vector<ItemSummary>> list_items(Guarded<Connection>& db, std::string_view category, std::int64_t limit,
                                            std::int64_t offset) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    std::vector<ItemSummary> items;
    {
        // The enclosing block ends the list statement before the payload queries run on the same
        // connection.
        ASSIGN_OR_RETURN(
            statement,
            Statement::prepare_bound(*held,
                                     std::string(kListColumns) + " FROM items " + kListOrderIndex +
                                         " WHERE category = ?1 ORDER BY pinned DESC, id DESC LIMIT ?2 OFFSET ?3",
                                     category, limit, offset));
        ASSIGN_OR_RETURN(rows, statement->collect_rows(map_item_row));
        items = std::move(rows).value();
    }
    // File payloads are copied while the lock is held; the lock is then released so that the disk
    // is measured without holding the database.
    auto payloads = collect_file_payloads(items, *held);
    held.release();
    fix_file_sizes(items, payloads);
    return items;
}

namespace {

// Sizes on disk reach 2^63 only on a sparse file or a tampered path list;
// the sum then stops at the largest value rather than wrapping.
std::int64_t saturating_add(std::int64_t total, std::uintmax_t size) {
    // Example: total = INT64_MAX - 10 and size = 20 overflow the addition, so the result is
    // INT64_MAX. A size above INT64_MAX is caught first, because its cast to int64 would turn
    // negative.
    std::int64_t sum;
    if (size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max()) ||
        __builtin_add_overflow(total, static_cast<std::int64_t>(size), &sum))
        return std::numeric_limits<std::int64_t>::max();
    return sum;
}

}  // namespace

// Example: a payload naming a 10-byte file, a directory and a missing path gives 10. The directory
// and the missing path are skipped rather than failing the whole payload.
std::int64_t files_disk_size(std::string_view data) {
    auto paths = content::parse_string_list({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    if (!paths) return -1;
    std::int64_t total = 0;
    bool saw_regular_file = false;
    for (const std::string& path : *paths) {
        // A path with a NUL in it names no file; the system call would stop reading at the NUL.
        if (path.find('\0') != std::string::npos) continue;
        std::error_code error;
        // status follows symbolic links, so a link to a regular file counts with the size of its
        // target.
        auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::is_regular_file(status)) continue;
        auto size = std::filesystem::file_size(path, error);
        if (error) continue;
        total = saturating_add(total, size);
        saw_regular_file = true;
    }
    // A list naming only directories or missing paths gives -1, not 0, so callers can tell
    // "nothing measurable" from "empty files".
    return saw_regular_file ? total : -1;
}

// Each pair is the item's index in `items` plus its raw payload. A failed or missing item_payload
// is skipped silently, so that item keeps its stored byte count.
std::vector<std::pair<std::size_t, std::string>> collect_file_payloads(const std::vector<ItemSummary>& items,
                                                                        Connection& connection) {
    std::vector<std::pair<std::size_t, std::string>> payloads;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].category != content::kCategoryFile) continue;
        auto payload = item_payload(connection, items[i].id);
        if (payload && *payload) payloads.emplace_back(i, std::move((*payload)->data));
    }
    return payloads;
}

void fix_file_sizes(std::vector<ItemSummary>& items, const std::vector<std::pair<std::size_t, std::string>>& payloads) {
    // The indices refer to the same vector given to collect_file_payloads, which must not be
    // reordered in between. An unparsable payload, or one naming no regular file, leaves bytes at
    // -1.
    for (const auto& [position, data] : payloads) items[position].bytes = files_disk_size(data);
}

namespace {

// The aggregate always yields a row, so the no-row error only guards against an unexpected
// statement result.
Result<CategoryCounts> counted_over_items(Connection& connection, std::string_view category) {
    ASSIGN_OR_RETURN(statement, Statement::prepare_bound(connection, kCategoryCountAndBytesSql, category));
    ASSIGN_OR_RETURN(row, statement->step());
    if (!*row) return make_error(kQueryReturnedNoRows);
    ASSIGN_OR_RETURN(count, statement->column_int(0));
    ASSIGN_OR_RETURN(total, statement->column_int(1));
    return CategoryCounts{*count, *total};
}

}  // namespace

// Fast path: the maintained category_totals row is used only when it has no odd sizes, an integer
// byte total and bytes no larger than 2^53. Otherwise the sums come from scanning items. Example:
// a stored total of 2^53 + 1 fails the last test and is recounted.
Result<CategoryCounts> stored_totals(Connection& connection, std::string_view category) {
    {
        // The statement over the table sums in floating point: beyond 2^53
        // bytes, or with a size that the totals leave out, it answers itself.
        ASSIGN_OR_RETURN(statement,
                         Statement::prepare_bound(connection,
                                                  "SELECT copies, bytes FROM category_totals WHERE category = ?1 AND "
                                                  "odd_sizes = 0 AND typeof(bytes) = 'integer' AND bytes <= ?2",
                                                  category, kExactTotalBytes));
        ASSIGN_OR_RETURN(row, statement->step());
        if (*row) {
            ASSIGN_OR_RETURN(copies, statement->column_int(0));
            ASSIGN_OR_RETURN(bytes, statement->column_int(1));
            return CategoryCounts{*copies, *bytes};
        }
    }
    return counted_over_items(connection, category);
}

// The count always comes from stored_totals. For the file category only, bytes becomes the sum of
// the sizes measured on disk now, computed after the lock is released.
Result<CategoryCounts> counts(Guarded<Connection>& db, std::string_view category) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    ASSIGN_OR_RETURN(result, stored_totals(*held, category));
    if (category != content::kCategoryFile) return *result;

    std::vector<std::string> payloads;
    {
        ASSIGN_OR_RETURN(statement,
                         Statement::prepare_bound(*held, "SELECT data FROM items WHERE category = ?1", category));
        ASSIGN_OR_RETURN(read, statement->collect_rows([](const Statement& row) -> Result<std::string> {
            ASSIGN_OR_RETURN(data, row.column_blob(0));
            return std::string(*data);
        }));
        payloads = std::move(read).value();
    }
    held.release();
    // Reset so that stored sizes are not mixed with measured ones. A payload measuring -1 or 0
    // adds nothing, and the sum saturates instead of wrapping.
    result->bytes = 0;
    for (const std::string& data : payloads) {
        std::int64_t size = files_disk_size(data);
        if (size >= 1) result->bytes = saturating_add(result->bytes, static_cast<std::uintmax_t>(size));
    }
    return *result;
}

Result<void> set_pinned(Guarded<Connection>& db, std::int64_t id, bool pinned) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    // An id that matches no row is not an error; the update simply changes nothing.
    RETURN_IF_ERROR(run(*held, "UPDATE items SET pinned = ?2 WHERE id = ?1", id, std::int64_t{pinned ? 1 : 0}));
    return success();
}

Result<void> delete_item(Guarded<Connection>& db, std::int64_t id) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    // As with pinning, deleting an absent id succeeds with no effect.
    RETURN_IF_ERROR(run(*held, "DELETE FROM items WHERE id = ?1", id));
    return success();
}

Result<std::uint64_t> clear_category(Guarded<Connection>& db, std::string_view category) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    // Pinned copies survive a clear; the returned number is the count of rows deleted, which
    // excludes pinned ones.
    ASSIGN_OR_RETURN(done, run(*held, "DELETE FROM items WHERE category = ?1 AND pinned = 0", category));
    return static_cast<std::uint64_t>(*done);
}

// A missing row gives "no such item" and a category that does not hold text gives "not text"; only
// then is the payload decoded.
Result<std::string> get_text(Guarded<Connection>& db, std::int64_t id) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    ASSIGN_OR_RETURN(payload, item_payload(*held, id));
    if (!*payload) return make_error("no such item");
    const ItemPayload& item = **payload;
    if (!content::holds_text(item.category)) return make_error("not text");
    return unicode::decode_utf8_strict(item.data);
}

// The payload's bytes are copied into an owned string before the statement goes away; no row
// yields an empty optional, not an error.
Result<std::optional<ItemPayload>> item_payload(Connection& connection, std::int64_t id) {
    ASSIGN_OR_RETURN(statement,
                     Statement::prepare_bound(connection, "SELECT category, data FROM items WHERE id = ?1", id));
    ASSIGN_OR_RETURN(row, statement->step());
    if (!*row) return std::optional<ItemPayload>();
    ASSIGN_OR_RETURN(category, statement->column_text(0));
    ASSIGN_OR_RETURN(data, statement->column_blob(1));
    return std::optional<ItemPayload>(ItemPayload{std::move(category).value(), std::string(*data)});
}

Result<ItemPayload> load_item_payload(Guarded<Connection>& db, std::int64_t id) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    ASSIGN_OR_RETURN(row, item_payload(*held, id));
    if (!*row) return make_error("no such item");
    return std::move(**row);
}

Result<ItemPayload> load_picture_payload(AppState& state, std::int64_t id) {
    // Starts as a successful, empty result so that both branches can simply assign to it. Both
    // locks are released at the end of the block, before the result is examined.
    Result<std::optional<ItemPayload>> row = std::optional<ItemPayload>();
    {
        auto reader = state.image_reader.lock();
        if (reader.poisoned()) return make_error(kPoisonedLock);
        if (reader->has_value()) {
            row = item_payload(**reader, id);
        } else {
            // Taking the two locks in one fixed order is what keeps this path from deadlocking
            // against any other code that holds both.
            auto db = state.db.lock();  // reader first, then db
            if (db.poisoned()) return make_error(kPoisonedLock);
            row = item_payload(*db, id);
        }
    }
    if (!row) return std::move(row).take_error();
    if (!*row) return make_error("no such item");
    return std::move(**row);
}

// Only the category's newest row is compared, by hash alone. An equal copy further back in the
// history does not stop the insert.
Result<bool> insert_captured_item(Connection& connection, const content::CapturedItem& item, std::int64_t created) {
    {
        ASSIGN_OR_RETURN(newest, Statement::prepare_bound(connection, kNewestHashSql, item.category));
        ASSIGN_OR_RETURN(row, newest->step());
        if (*row) {
            ASSIGN_OR_RETURN(hash, newest->column_int(0));
            if (*hash == item.hash) return false;
        }
    }
    // The copy's bytes go to SQLite in place: a large copy is held once by us and once in the row SQLite builds.
    RETURN_IF_ERROR(run(connection,
                        "INSERT INTO items (category, data, preview, bytes, hash, pinned, created) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
                        item.category, BorrowedBlob{item.data()}, item.preview, item.bytes, item.hash, created));
    // The limits run after the new row exists, so the new copy counts toward max_items and max_mb.
    // Pruning then applies every category's keep-for time, using `created` as now.
    RETURN_IF_ERROR(enforce_limits(connection, item.category));
    RETURN_IF_ERROR(prune_expired(connection, created));
    return true;
}

}  // namespace pastorium::store
