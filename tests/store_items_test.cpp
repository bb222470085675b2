/*
 * Exercises the item commands and the store functions behind them: paged listing (pinned first,
 * then by id), search, counts from the kept totals, file sizes read from disk, clearing, deleting,
 * pinning and reading text. StoreItems starts the app before each test and wraps list_items;
 * StoreItemsAnswers adds reference answers from plain statements over the whole table, which the
 * paged list and the counts must equal after each kind of change. Other tests store rows with odd
 * types or sizes by hand to show how the commands answer them, and one checks query plans so
 * neither listing nor counting reads a whole category.
 */
#include <functional>
#include <limits>

#include "app_fixture.h"
#include "store/items.h"
#include "store/rules.h"

namespace pastorium::app_test {
namespace {

using Ids = std::vector<std::int64_t>;

class StoreItems : public AppTest {
protected:
    // Every test here starts with a running app and an empty history.
    void SetUp() override { start_ok(); }

    Json list(const std::string& category, std::int64_t limit = 100, std::int64_t offset = 0) {
        // The arguments are built as Json so any category string is escaped correctly.
        return ok("list_items", Json({{"category", category}, {"limit", limit}, {"offset", offset}}).dump());
    }
    std::string file_list(const std::vector<std::string>& paths) { return Json(paths).dump(); }
    // Writes a file of size 'z' bytes in the test's temporary folder and returns its path.
    fs::path make_file(const std::string& name, std::size_t size) {
        auto path = temp_.path() / name;
        write_file(path, std::string(size, 'z'));
        return path;
    }
};

TEST_F(StoreItems, ListsPinnedFirstThenNewestWithItsJsonForm) {
    // The order is pinned first, then id descending, not creation time: d (created 50) comes
    // before a (created 100) because it was inserted later, and c before b likewise.
    auto a = insert(Copy("text", "first").pin().at(100));
    auto b = insert(Copy("text", "second").at(200));
    auto c = insert(Copy("text", "third").at(300));
    auto d = insert(Copy("text", "fourth").pin().at(50));
    insert(Copy("link", "https://elsewhere.example"));
    auto listed = list("text");
    EXPECT_EQ(listed_ids(listed), (Ids{d, a, c, b}));
    // Members come in the order id, category, preview, bytes, pinned, created; pinned is a JSON
    // boolean and bytes is the length of "first".
    EXPECT_EQ(listed[1].dump(),
              R"({"id":)" + std::to_string(a) + R"(,"category":"text","preview":"first","bytes":5,"pinned":true,"created":100})");
    EXPECT_EQ(listed[2]["pinned"], false);
}

// The list is written member by member; it must read as the JSON library writes the same
// records, whatever the text holds.
TEST(StoreItemList, WritesWhatTheJsonLibraryWrites) {
    // Cases cover the 64-bit extremes, quotes, backslash and slash, control characters with an
    // embedded NUL (the explicit length 31 keeps it), multibyte UTF-8, invalid UTF-8 and empty
    // strings.
    const std::vector<store::ItemSummary> items = {
        {1, "text", "plain", 5, false, 100},
        {std::numeric_limits<std::int64_t>::max(), "link", "quote \" backslash \\ slash /", -1, true,
         std::numeric_limits<std::int64_t>::min()},
        {3, "text", std::string("controls \x01\t\n\x1f and nul \0 inside", 31), 0, false, 0},
        {4, "file", "caf\xc3\xa9 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a \xf0\x9f\x93\x8b", 12, true, 7},
        {5, "text", "broken \xff\xc3 utf-8 \xed\xa0\x80", 9, false, 8},
        {6, "", "", 0, false, 0},
    };
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    for (const auto& item : items)
        expected.push_back({{"id", item.id}, {"category", item.category}, {"preview", item.preview},
                            {"bytes", item.bytes}, {"pinned", item.pinned}, {"created", item.created}});
    EXPECT_EQ(store::serialize_item_list(items),
              expected.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    EXPECT_EQ(store::serialize_item_list({}), "[]");
}

TEST_F(StoreItems, LimitAndOffsetFollowSqlite) {
    Ids all;
    // Each new id goes to the front, so all is newest first, as the list orders unpinned copies.
    for (int i = 0; i < 6; ++i) all.insert(all.begin(), insert(Copy("text", "t" + std::to_string(i))));
    struct Case {
        std::int64_t limit, offset;
        Ids expected;
    };
    // As in SQLite, a negative limit means no limit, a negative offset counts as 0, a zero limit
    // gives nothing and an offset at or past the 6 rows gives nothing.
    const std::vector<Case> cases = {
        {100, 0, all},
        {2, 0, {all[0], all[1]}},
        {2, 3, {all[3], all[4]}},
        {-1, 2, {all.begin() + 2, all.end()}},
        {-5, 0, all},
        {3, -4, {all[0], all[1], all[2]}},
        {0, 0, {}},
        {10, 6, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(listed_ids(list("text", c.limit, c.offset)), c.expected) << c.limit << "," << c.offset;
    // An unknown category is an empty array, not an error.
    EXPECT_EQ(list("nothing"), Json::array());
}

// files_disk_size sums the sizes of listed paths that are regular files, following symlinks and
// counting duplicates each time; it answers -1 when none is found or when the data is not a JSON
// array of strings.
TEST_F(StoreItems, FilesDiskSizeTable) {
    auto ten = make_file("ten.bin", 10);
    auto empty = make_file("empty.bin", 0);
    auto folder = temp_.path() / "folder";
    fs::create_directories(folder);
    write_file(folder / "inside.bin", std::string(50, 'x'));
    auto link = temp_.path() / "link-to-ten";
    fs::create_symlink(ten, link);
    auto dangling = temp_.path() / "dangling";
    fs::create_symlink(temp_.path() / "gone", dangling);
    auto missing = (temp_.path() / "missing.bin").string();

    struct Case {
        std::string data;
        std::int64_t expected;
    };
    // An empty file is found, so it answers 0 rather than -1; a non-string element makes the whole
    // list -1 even beside a valid path.
    const std::vector<Case> cases = {
        {file_list({ten.string(), missing}), 10},
        {file_list({ten.string(), ten.string()}), 20},
        {file_list({link.string()}), 10},
        {file_list({folder.string()}), -1},
        {file_list({folder.string(), ten.string()}), 10},
        {file_list({dangling.string()}), -1},
        {file_list({missing}), -1},
        {file_list({"/dev/null"}), -1},  // a device is not a regular file
        {file_list({empty.string()}), 0},
        {file_list({empty.string(), missing}), 0},
        {"[\"" + ten.string() + "\\u0000junk\"]", -1},  // a NUL never cuts a path short
        {"[\"" + ten.string() + "\\u0000junk\", \"" + ten.string() + "\"]", 10},
        {"[]", -1},
        {R"({"path":"x"})", -1},
        {"\"" + ten.string() + "\"", -1},
        {"[\"" + ten.string() + "\", 5]", -1},
        {"[\"" + ten.string() + "\", null]", -1},
        {"not json", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(store::files_disk_size(c.data), c.expected) << c.data;
}

TEST_F(StoreItems, FileCopiesListWithTheirSizeOnDisk) {
    auto ten = make_file("ten.bin", 10);
    auto missing = (temp_.path() / "missing.bin").string();
    // Listed newest first: broken, gone, sized; only sized has an existing file, so the others
    // show -1.
    auto sized = insert(Copy("file", file_list({ten.string(), missing})).shown_as("2 files"));
    auto gone = insert(Copy("file", file_list({missing})).shown_as("gone"));
    auto broken = insert(Copy("file", "[1,2]").shown_as("broken"));
    auto listed = list("file");
    ASSERT_EQ(listed_ids(listed), (Ids{broken, gone, sized}));
    EXPECT_EQ(listed[0]["bytes"], -1);
    EXPECT_EQ(listed[1]["bytes"], -1);
    EXPECT_EQ(listed[2]["bytes"], 10);
    // The search matches the preview "2 files" regardless of case and carries the same disk size.
    auto found = ok("search_items", R"({"category":"file","query":"2 FILES","limit":5})");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["bytes"], 10);
}

TEST_F(StoreItems, CountsPerCategory) {
    // Counts answer [copies, bytes], and an empty category is [0,0].
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[0,0]");
    insert(Copy("text", "12345"));
    insert(Copy("text", "1234567890").pin());
    // sized overrides the stored size: 5 + 10 + 1000 = 1015, with the pinned copy counted.
    insert(Copy("text", "x").sized(1000));
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[3,1015]");

    auto hundred = make_file("hundred.bin", 100);
    auto empty = make_file("empty.bin", 0);
    insert(Copy("file", file_list({hundred.string()})));
    insert(Copy("file", file_list({(temp_.path() / "deleted").string()})));
    insert(Copy("file", file_list({empty.string()})));
    // Three file copies; the bytes total 100 from the one existing non-empty file, while the
    // deleted path and the empty file add nothing.
    EXPECT_EQ(ok("counts", R"({"category":"file"})").dump(), "[3,100]");
    EXPECT_EQ(ok("counts", R"({"category":"nothing"})").dump(), "[0,0]");
}

// Stored sizes that no capture writes (a tampered history) never make counts
// fail: the sum stops at the largest 64-bit value and a negative size is 0;
// real histories are summed exactly.
TEST_F(StoreItems, CountsOfTamperedSizesStillAnswer) {
    const std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* what;
        std::vector<std::int64_t> sizes;
        std::int64_t bytes;
    };
    // Worked sums: max64 + 5 stops at max64; (max64/2 + 1) twice is max64 + 1, so it stops at
    // max64; min64 counts as 0 so only 10 remains; 9,000,000,000,000,004 stays below max64 and is
    // exact.
    const Case cases[] = {
        {"the largest size", {max64}, max64},
        {"the largest size and more", {max64, 5}, max64},
        {"a sum past the largest value", {max64 / 2 + 1, max64 / 2 + 1}, max64},
        {"the most negative size", {min64, 10}, 10},
        {"a large real history, exactly", {4'000'000'000'000'000, 5'000'000'000'000'001, 3}, 9'000'000'000'000'004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM items");
        for (std::int64_t size : c.sizes) insert(Copy("text", "t").sized(size));
        EXPECT_EQ(ok("counts", R"({"category":"text"})"), Json::array({c.sizes.size(), c.bytes}));
    }
    // A size stored as another type reads as its number, or 0.
    exec("DELETE FROM items");
    insert(Copy("text", "a").sized(1));
    insert(Copy("text", "b").sized(1));
    exec("UPDATE items SET bytes = 2.5 WHERE preview = 'b'");
    // 2.5 reads as 2, so 1 + 2 = 3.
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[2,3]");
    exec("UPDATE items SET bytes = 'many' WHERE preview = 'b'");
    // Text that is not a number reads as 0, so 1 + 0 = 1.
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[2,1]");
}

// A refresh lists a page and asks the totals: neither may read the category
// whole, or every copy into a large history stalls the open window.
TEST_F(StoreItems, ListAndCountsReadNoWholeCategory) {
    for (int i = 0; i < 3; ++i) insert(Copy("text", "t" + std::to_string(i)).pin(i == 0));
    StatementRecorder recorder;
    // Attached after the inserts, so only the statements of the list and counts commands are
    // recorded.
    recorder.attach(db().lock()->raw());
    list("text");
    ok("counts", R"({"category":"text"})");
    auto held = db().lock();
    std::vector<std::vector<std::string>> plans;
    // Each recorded statement's plan must be a SEARCH: the list through the covering
    // idx_items_list by category, the counts through one row of category_totals.
    for (const std::string& sql : recorder.statements()) plans.push_back(query_plan(*held, sql));
    EXPECT_EQ(plans, (std::vector<std::vector<std::string>>{
                         {"SEARCH items USING COVERING INDEX idx_items_list (category=?)"},
                         {"SEARCH category_totals USING INDEX sqlite_autoindex_category_totals_1 (category=?)"}}));
}

// The answers as the plain statements over the whole table give them.
class StoreItemsAnswers : public StoreItems {
protected:
    // NOT INDEXED forces a scan of items and a real sort, and the rows go through the same mapping
    // and serializer as the command.
    Json full_sort_page(const std::string& category, std::int64_t limit, std::int64_t offset) {
        auto held = db().lock();
        auto statement = store::Statement::prepare_bound(
            *held,
            std::string(store::kListColumns) +
                " FROM items NOT INDEXED WHERE category = ?1 ORDER BY pinned DESC, id DESC LIMIT ?2 OFFSET ?3",
            category, limit, offset);
        EXPECT_TRUE(statement.ok()) << statement.error();
        auto rows = statement->collect_rows(store::map_item_row);
        EXPECT_TRUE(rows.ok()) << rows.error();
        return parse_json(store::serialize_item_list(*rows));
    }
    // Runs the store's count-and-bytes statement directly, giving the answer the kept totals must
    // equal.
    Json full_scan_counts(const std::string& category) {
        auto held = db().lock();
        auto statement = store::Statement::prepare_bound(
            *held, store::kCategoryCountAndBytesSql, category);
        EXPECT_TRUE(statement.ok()) << statement.error();
        EXPECT_TRUE(*statement->step());
        return Json::array({*statement->column_int(0), *statement->column_int(1)});
    }
    void expect_counts_as_full_scan() {
        for (const char* category : {"text", "link", "image", "other"})
            EXPECT_EQ(ok("counts", Json({{"category", category}}).dump()), full_scan_counts(category)) << category;
    }
};

TEST_F(StoreItemsAnswers, PagesAreThoseOfTheFullSort) {
    // Pinned values other than 0 and 1 come only from a hand-edited file; they keep their SQL order.
    const std::int64_t pinned_values[] = {0, 1, 0, 2, 0, -1, 1, 0, 0, 1, 0, 0};
    const char* categories[] = {"text", "link", "image"};
    // 36 copies, 12 per category; page {10,11} therefore holds only the last row and {10,12}
    // nothing, while "other" has no rows at all.
    for (int i = 0; i < 36; ++i) {
        insert(Copy(categories[i % 3], "copy " + std::to_string(i)).at(1'700'000'000 - i));
        if (pinned_values[i % 12] != 0)
            exec("UPDATE items SET pinned = " + std::to_string(pinned_values[i % 12]) + " WHERE id = last_insert_rowid()");
    }
    struct Page {
        std::int64_t limit, offset;
    };
    for (const char* category : {"text", "link", "image", "other"}) {
        for (const Page& page : {Page{100, 0}, Page{2, 0}, Page{3, 2}, Page{4, 5}, Page{-1, 3}, Page{5, -2},
                                 Page{0, 0}, Page{10, 11}, Page{10, 12}}) {
            Json expected = full_sort_page(category, page.limit, page.offset);
            EXPECT_EQ(list(category, page.limit, page.offset), expected)
                << category << " " << page.limit << "," << page.offset;
        }
    }
}

TEST_F(StoreItemsAnswers, CountsFollowEveryChangeToTheCopies) {
    std::vector<std::int64_t> text_ids;
    // Runs a change and then compares the counts of four categories with the full-scan answer.
    auto step = [&](const char* what, const std::function<void()>& change) {
        SCOPED_TRACE(what);
        change();
        expect_counts_as_full_scan();
    };
    step("inserts", [&] {
        for (int i = 0; i < 8; ++i) text_ids.push_back(insert(Copy("text", std::string(i + 1, 'x')).pin(i % 4 == 0)));
        insert(Copy("link", "https://a.example").sized(7));
        insert(Copy("image", "png").sized(4000));
    });
    // Pinning touches no size or count, so totals must not move.
    step("a pin changes no total", [&] { ok("set_pinned", Json({{"id", text_ids[1]}, {"pinned", true}}).dump()); });
    step("a delete", [&] { ok("delete_item", Json({{"id", text_ids[2]}}).dump()); });
    step("a clear keeps the pinned", [&] { ok("clear_category", R"({"category":"text"})"); });
    // An update by hand goes through the update trigger.
    step("a size changed by hand", [&] { exec("UPDATE items SET bytes = 50 WHERE category = 'link'"); });
    // Moving a copy must lower one category's totals and raise the other's.
    step("a copy moved to another tab", [&] {
        exec("UPDATE items SET category = 'other' WHERE id = " + std::to_string(text_ids[0]));
    });
    step("the item limit of a rule", [&] {
        for (int i = 0; i < 5; ++i) insert(Copy("link", "https://b.example/" + std::to_string(i)).at(100 + i));
        // Setting max_items to 2 removes the surplus links when the rule is saved.
        ok("set_settings", R"({"settings":{"category":"link","max_items":2,"max_mb":null,"persist":true,"keep_secs":null}})");
    });
    step("the size limit of a rule", [&] {
        for (int i = 0; i < 3; ++i) insert(Copy("image", "big").sized(700'000));
        // Three copies of 700,000 bytes exceed a 1 MB limit.
        ok("set_settings", R"({"settings":{"category":"image","max_items":100,"max_mb":1,"persist":true,"keep_secs":null}})");
    });
    step("a keep-for time", [&] {
        ok("set_settings", R"({"settings":{"category":"link","max_items":null,"max_mb":null,"persist":true,"keep_secs":60}})");
        auto held = db().lock();
        // With keep 60 s at 1,800,000,000, the links created at 100 to 104 are long expired, so at
        // least one copy is pruned.
        auto pruned = store::prune_expired(*held, 1'800'000'000);
        ASSERT_TRUE(pruned.ok()) << pruned.error();
        EXPECT_GT(*pruned, 0);
    });
    step("a size that is not an integer, and its removal", [&] {
        auto odd = insert(Copy("text", "odd"));
        exec("UPDATE items SET bytes = 'many' WHERE id = " + std::to_string(odd));
        // Compared while the odd size is still stored, then again after its delete.
        expect_counts_as_full_scan();
        ok("delete_item", Json({{"id", odd}}).dump());
    });
    step("a size past what a row can hold, and its removal", [&] {
        // Values of 2^60 and 3 still sum below the 64-bit limit.
        auto huge = insert(Copy("text", "huge").sized(std::int64_t{1} << 60));
        insert(Copy("text", "after").sized(3));
        expect_counts_as_full_scan();
        ok("delete_item", Json({{"id", huge}}).dump());
    });
    // Deleting every row must bring all totals back to [0,0].
    step("every copy gone", [&] { exec("DELETE FROM items"); });
}

TEST_F(StoreItems, ClearCategoryKeepsPinnedCopies) {
    Ids pinned;
    for (int i = 0; i < 2; ++i) pinned.push_back(insert(Copy("text", "pinned").pin()));
    for (int i = 0; i < 5; ++i) insert(Copy("text", "loose"));
    auto other = insert(Copy("link", "https://stay.example"));
    // Answers the number removed: the 5 unpinned copies; the pinned ones and the other category
    // stay, and a repeat or an unknown category answers 0.
    EXPECT_EQ(ok("clear_category", R"({"category":"text"})"), 5);
    EXPECT_EQ(ids(), (Ids{pinned[0], pinned[1], other}));
    EXPECT_EQ(ok("clear_category", R"({"category":"text"})"), 0);
    EXPECT_EQ(ok("clear_category", R"({"category":"no such"})"), 0);
}

TEST_F(StoreItems, DeleteAndPin) {
    auto pinned = insert(Copy("text", "pinned").pin());
    auto loose = insert(Copy("text", "loose"));
    // delete_item answers null whether or not the id still exists.
    EXPECT_TRUE(ok("delete_item", Json({{"id", pinned}}).dump()).is_null());
    EXPECT_EQ(ids(), Ids{loose});
    EXPECT_TRUE(ok("delete_item", Json({{"id", pinned}}).dump()).is_null());  // already gone

    EXPECT_TRUE(ok("set_pinned", Json({{"id", loose}, {"pinned", false}}).dump()).is_null());
    EXPECT_EQ(scalar("SELECT pinned FROM items WHERE id = " + std::to_string(loose)), 0);
    EXPECT_TRUE(ok("set_pinned", Json({{"id", loose}, {"pinned", true}}).dump()).is_null());
    EXPECT_EQ(scalar("SELECT pinned FROM items WHERE id = " + std::to_string(loose)), 1);
    EXPECT_EQ(list("text")[0]["pinned"], true);
    EXPECT_TRUE(ok("set_pinned", Json({{"id", loose}, {"pinned", false}}).dump()).is_null());
    EXPECT_EQ(scalar("SELECT pinned FROM items WHERE id = " + std::to_string(loose)), 0);
    // A missing id answers null and pins nothing.
    EXPECT_TRUE(ok("set_pinned", R"({"id":9999,"pinned":true})").is_null());
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE pinned = 1"), 0);
}

// get_text returns the full data rather than the preview (the link's preview is cut short),
// refuses images and files, and reports invalid or cut-off UTF-8 with the index of the first bad
// byte.
TEST_F(StoreItems, GetTextAnswersTextOrItsReason) {
    std::string full = "https://example.com/" + std::string(300, 'p');
    auto text = insert(Copy("text", "h\u00E9llo\nworld"));
    auto link = insert(Copy("link", full).shown_as("https://example.com/pp"));
    auto image = insert(Copy("image", "\x89PNG"));
    auto file = insert(Copy("file", "[\"/tmp/a\"]"));
    auto invalid = insert(Copy("text", "ab\xE0\x80zz"));
    auto cut = insert(Copy("text", "abc\xF0\x90"));
    auto deleted = insert(Copy("text", "bye"));
    ok("delete_item", Json({{"id", deleted}}).dump());

    EXPECT_EQ(ok("get_text", Json({{"id", text}}).dump()), "h\u00E9llo\nworld");
    EXPECT_EQ(ok("get_text", Json({{"id", link}}).dump()), full);
    EXPECT_EQ(rejected("get_text", Json({{"id", image}}).dump()), "not text");
    EXPECT_EQ(rejected("get_text", Json({{"id", file}}).dump()), "not text");
    EXPECT_EQ(rejected("get_text", Json({{"id", deleted}}).dump()), "no such item");
    EXPECT_EQ(rejected("get_text", R"({"id":-3})"), "no such item");
    EXPECT_EQ(rejected("get_text", Json({{"id", invalid}}).dump()), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(rejected("get_text", Json({{"id", cut}}).dump()), "incomplete utf-8 byte sequence from index 3");
}

// One row with a blob preview fails the whole listing with an error naming column 2, preview,
// instead of skipping the row.
TEST_F(StoreItems, RowOfAnUnexpectedTypeFailsTheWholeList) {
    insert(Copy("text", "fine"));
    exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES ('text', x'00', x'00', 1, 0, 0, 1)");
    auto text = rejected("list_items", R"({"category":"text","limit":100,"offset":0})");
    EXPECT_NE(text.find("Invalid column type Blob at index: 2, name: preview"), std::string::npos) << text;
}

}  // namespace
}  // namespace pastorium::app_test
