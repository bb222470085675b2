#include "store/search.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/unicode.h"
#include "content/clip_content.h"
#include "store/items.h"
#include "store/search_match.h"

namespace pastorium::store {
namespace {

constexpr const char* kNeedlePointerType = "pastorium.SearchNeedle";

bool is_valid_text_value(sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
    auto data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return !unicode::utf8_problem(std::string_view(data ? data : "", sqlite3_value_bytes(value)));
}

// search_prefilter(needle, id, category, preview, bytes, pinned, created, data)
// lets SQLite drop non-matching rows itself instead of handing each one out.
// A row that is malformed in any listed column passes, so that reading it fails
// the search just as it would without the filter.
void search_prefilter(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* needle = static_cast<const SearchNeedle*>(sqlite3_value_pointer(argv[0], kNeedlePointerType));
    if (!needle || argc != 8) {
        sqlite3_result_error(context, "search_prefilter: no needle bound", -1);
        return;
    }
    for (int integer_column : {1, 4, 5, 6}) {
        if (sqlite3_value_type(argv[integer_column]) != SQLITE_INTEGER) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    if (!is_valid_text_value(argv[2]) || !is_valid_text_value(argv[3])) {
        sqlite3_result_int(context, 1);
        return;
    }
    std::string_view category(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])),
                              static_cast<std::size_t>(sqlite3_value_bytes(argv[2])));
    int full_text_type = content::holds_text(category) ? sqlite3_value_type(argv[7]) : SQLITE_NULL;
    if (full_text_type != SQLITE_NULL && full_text_type != SQLITE_BLOB) {
        sqlite3_result_int(context, 1);
        return;
    }
    std::string_view preview(reinterpret_cast<const char*>(sqlite3_value_text(argv[3])),
                             static_cast<std::size_t>(sqlite3_value_bytes(argv[3])));
    bool matches = needle->found_in_text(preview);
    if (!matches && full_text_type == SQLITE_BLOB) {
        auto data = static_cast<const char*>(sqlite3_value_blob(argv[7]));
        matches = needle->found_in_bytes(std::string_view(data ? data : "", sqlite3_value_bytes(argv[7])));
    }
    sqlite3_result_int(context, matches ? 1 : 0);
}

bool list_order(const ItemSummary& a, const ItemSummary& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.id > b.id;
}

// Steps one search statement and appends the copies that match, counting them
// in `appended`, until there are `cap` of them.
Result<void> scan_search_rows(Statement& statement, const SearchNeedle& needle, std::uint64_t cap,
                              std::uint64_t& appended, std::vector<ItemSummary>& results) {
    if (statement.column_count() < 7) return make_error("Invalid column index: 6");
    while (appended < cap) {
        ASSIGN_OR_RETURN(row, statement.step());
        if (!*row) return success();
        // Every row is checked as the listing reads it, but only a match is copied out.
        for (int column : {0, 3, 4, 5})
            RETURN_IF_ERROR(statement.check_int(column));
        ASSIGN_OR_RETURN(category, statement.column_text_view(1));
        ASSIGN_OR_RETURN(preview, statement.column_text_view(2));
        bool matches = needle.found_in_text(*preview);
        if (!matches && content::holds_text(*category)) {
            ASSIGN_OR_RETURN(full_text, statement.column_optional_blob(6));
            matches = *full_text && needle.found_in_bytes(**full_text);
        }
        if (!matches) continue;
        ASSIGN_OR_RETURN(item, map_item_row(statement));
        results.push_back(std::move(item).value());
        ++appended;
    }
    return success();
}

// A scan stops once it has `limit` matches; with a limit of 0 it stops after
// its first one (which the final cut then drops).
std::uint64_t scan_cap(std::uint64_t limit) { return limit == 0 ? 1 : limit; }

// The categories present, found by seeking idx_items_cat once per category
// rather than reading every entry.
Result<std::vector<std::string>> present_categories(Connection& connection) {
    std::vector<std::string> categories;
    for (;;) {
        ASSIGN_OR_RETURN(
            statement,
            Statement::prepare(connection,
                               categories.empty()
                                   ? "SELECT category FROM items INDEXED BY idx_items_cat ORDER BY category LIMIT 1"
                                   : "SELECT category FROM items INDEXED BY idx_items_cat WHERE category > ?1 "
                                     "ORDER BY category LIMIT 1"));
        if (!categories.empty())
            RETURN_IF_ERROR(statement->bind_text(1, categories.back()));
        ASSIGN_OR_RETURN(row, statement->step());
        if (!*row) return categories;
        ASSIGN_OR_RETURN(category, statement->column_text(0));
        categories.push_back(std::move(category).value());
    }
}

// Row ids are walked newest first in blocks, each read oldest first: SQLite
// steps a table forwards about twice as fast as backwards, and a block keeps
// the early stop of a newest-first scan.
constexpr std::int64_t kScanBlockRows = 4096;

// Pictures are matched on their preview alone, read from idx_items_meta, so
// the scan of the other tabs never has to step over a picture.
bool scanned_from_index(std::string_view category) { return category == content::kCategoryImage; }

// The listed columns and the row's data, which scan_search_rows reads only for
// categories that hold text.
std::string scan_columns() { return std::string(kListColumns) + ", data FROM items "; }

// The pinned copies of the scanned categories, through idx_items_meta (which
// leads with category and pinned), merged newest first, at most `cap`.
Result<std::vector<ItemSummary>> scan_pinned(Connection& connection, const std::vector<std::string>& categories,
                                             const SearchNeedle& needle, std::uint64_t cap) {
    std::vector<ItemSummary> pinned;
    for (const std::string& name : categories) {
        if (scanned_from_index(name)) continue;
        std::uint64_t found = 0;
        // "pinned <> 0" would read the category's whole index range; two ranges seek.
        for (const char* pinned_range : {"pinned > 0", "pinned < 0"}) {
            ASSIGN_OR_RETURN(statement, Statement::prepare_bound(connection,
                                                                 scan_columns() +
                                                                     "INDEXED BY idx_items_meta WHERE category = ?1 "
                                                                     "AND " + pinned_range + " ORDER BY id DESC",
                                                                 name));
            RETURN_IF_ERROR(scan_search_rows(*statement, needle, cap, found, pinned));
        }
    }
    std::sort(pinned.begin(), pinned.end(), list_order);
    if (pinned.size() > cap) pinned.resize(static_cast<std::size_t>(cap));
    return pinned;
}

// The unpinned copies from the newest row id down, in blocks, appended to
// `results` until `appended` reaches `cap`. One category, or every category
// but the pictures.
Result<void> scan_unpinned_blocks(Connection& connection, const std::optional<std::string>& category,
                                  const SearchNeedle& needle, std::uint64_t cap, std::uint64_t& appended,
                                  std::vector<ItemSummary>& results) {
    std::int64_t lowest_id = 0, highest_id = 0;
    {
        ASSIGN_OR_RETURN(bounds, Statement::prepare(connection, kRowIdBoundsSql));
        ASSIGN_OR_RETURN(row, bounds->step());
        auto low = bounds->column_optional_int(0);
        auto high = bounds->column_optional_int(1);
        if (!low) return std::move(low).take_error();
        if (!high) return std::move(high).take_error();
        if (!*low || !*high) return success();
        lowest_id = **low;
        highest_id = **high;
    }
    ASSIGN_OR_RETURN(statement,
                     Statement::prepare(connection,
                                        scan_columns() + "NOT INDEXED WHERE id BETWEEN ?2 AND ?3 AND category " +
                                            (category ? "=" : "<>") +
                                            " ?1 AND pinned = 0"
                                            " AND search_prefilter(?4, id, category, preview, bytes, pinned, created, "
                                            "data) ORDER BY id ASC"));
    // Ids can lie far apart (a long-emptied history, a row id set by hand): each
    // next block starts at the next id that exists, so a gap costs one seek.
    ASSIGN_OR_RETURN(next_lower, Statement::prepare(connection, "SELECT max(id) FROM items WHERE id < ?1"));
    std::vector<ItemSummary> block;
    for (std::int64_t high = highest_id; appended < cap;) {
        std::int64_t low;
        if (__builtin_sub_overflow(high, kScanBlockRows - 1, &low) || low < lowest_id) low = lowest_id;
        statement->reset();
        RETURN_IF_ERROR(statement->bind_text(1, category ? std::string_view(*category) : content::kCategoryImage));
        RETURN_IF_ERROR(statement->bind(2, low));
        RETURN_IF_ERROR(statement->bind(3, high));
        RETURN_IF_ERROR(statement->bind_pointer(4, &needle, kNeedlePointerType));
        block.clear();
        std::uint64_t block_matches = 0;
        RETURN_IF_ERROR(
            scan_search_rows(*statement, needle, std::numeric_limits<std::uint64_t>::max(), block_matches, block));
        for (auto it = block.rbegin(); it != block.rend() && appended < cap; ++it, ++appended)
            results.push_back(std::move(*it));
        if (low == lowest_id) break;
        next_lower->reset();
        RETURN_IF_ERROR(next_lower->bind(1, low));
        ASSIGN_OR_RETURN(row, next_lower->step());
        ASSIGN_OR_RETURN(next_high, next_lower->column_optional_int(0));
        if (!*next_high) break;
        high = **next_high;
    }
    return success();
}

// The text scan in list order without letting SQLite sort payloads: the
// pinned copies first, then the unpinned ones newest first, stopping as soon
// as the scan has `limit` matches.
Result<void> run_text_scan(Connection& connection, const std::optional<std::string>& category,
                           const SearchNeedle& needle, std::uint64_t limit, std::vector<ItemSummary>& results) {
    const std::uint64_t cap = scan_cap(limit);
    std::vector<std::string> categories;
    if (category) {
        categories.push_back(*category);
    } else {
        ASSIGN_OR_RETURN(present, present_categories(connection));
        categories = std::move(present).value();
    }
    ASSIGN_OR_RETURN(pinned, scan_pinned(connection, categories, needle, cap));
    std::uint64_t appended = pinned->size();
    results.insert(results.end(), std::make_move_iterator(pinned->begin()), std::make_move_iterator(pinned->end()));
    if (appended >= cap) return success();
    return scan_unpinned_blocks(connection, category, needle, cap, appended, results);
}

}  // namespace

Result<void> register_search_prefilter(Connection& connection) {
    int code = sqlite3_create_function_v2(connection.raw(), "search_prefilter", 8, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                          nullptr, search_prefilter, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return make_error(connection.last_error());
    return success();
}


Result<std::vector<ItemSummary>> search_items(Guarded<Connection>& db, const std::optional<std::string>& category,
                                              std::string_view query, std::uint64_t limit) {
    auto held = db.lock();
    if (held.poisoned()) return make_error(kPoisonedLock);
    SearchNeedle needle(query);
    if (needle.empty()) return std::vector<ItemSummary>{};

    std::vector<ItemSummary> results;
    if (!category || !scanned_from_index(*category)) {
        if (auto scanned = run_text_scan(*held, category, needle, limit, results); !scanned)
            return std::move(scanned).take_error();
    }
    if (!category || scanned_from_index(*category)) {
        const std::string sql = std::string(kListColumns) +
                                ", NULL FROM items INDEXED BY idx_items_meta WHERE category = ?1 "
                                "ORDER BY pinned DESC, id DESC";
        ASSIGN_OR_RETURN(statement, Statement::prepare_bound(*held, sql, content::kCategoryImage));
        std::uint64_t appended = 0;
        if (auto scanned = scan_search_rows(*statement, needle, scan_cap(limit), appended, results); !scanned)
            return std::move(scanned).take_error();
    }
    std::sort(results.begin(), results.end(), list_order);
    if (results.size() > limit) results.resize(static_cast<std::size_t>(limit));

    auto payloads = collect_file_payloads(results, *held);
    held.release();
    fix_file_sizes(results, payloads);
    return results;
}


}  // namespace pastorium::store
