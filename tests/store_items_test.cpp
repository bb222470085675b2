#include <limits>
#include <random>

#include "app_fixture.h"
#include "store/items.h"

namespace pastorium::app_test {
namespace {

using Ids = std::vector<std::int64_t>;

class StoreItems : public AppTest {
protected:
    void SetUp() override { start_ok(); }

    Json list(const std::string& category, std::int64_t limit = 100, std::int64_t offset = 0) {
        return ok("list_items", Json({{"category", category}, {"limit", limit}, {"offset", offset}}).dump());
    }
    Ids search(const Json& category, const std::string& query, std::uint64_t limit = 100) {
        Json args = {{"query", query}, {"limit", limit}};
        if (!category.is_discarded()) args["category"] = category;
        return listed_ids(ok("search_items", args.dump()));
    }
    std::string file_list(const std::vector<std::string>& paths) { return Json(paths).dump(); }
    fs::path make_file(const std::string& name, std::size_t size) {
        auto path = temp_.path() / name;
        write_file(path, std::string(size, 'z'));
        return path;
    }
};

const Json kAll = Json(Json::value_t::discarded);

TEST_F(StoreItems, ListsPinnedFirstThenNewestWithItsJsonForm) {
    auto a = insert(Copy("text", "first").pin().at(100));
    auto b = insert(Copy("text", "second").at(200));
    auto c = insert(Copy("text", "third").at(300));
    auto d = insert(Copy("text", "fourth").pin().at(50));
    insert(Copy("link", "https://elsewhere.example"));
    auto listed = list("text");
    EXPECT_EQ(listed_ids(listed), (Ids{d, a, c, b}));
    EXPECT_EQ(listed[1].dump(),
              R"({"id":)" + std::to_string(a) + R"(,"category":"text","preview":"first","bytes":5,"pinned":true,"created":100})");
    EXPECT_EQ(listed[2]["pinned"], false);
}

TEST_F(StoreItems, LimitAndOffsetFollowSqlite) {
    Ids all;
    for (int i = 0; i < 6; ++i) all.insert(all.begin(), insert(Copy("text", "t" + std::to_string(i))));
    struct Case {
        std::int64_t limit, offset;
        Ids expected;
    };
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
    EXPECT_EQ(list("nothing"), Json::array());
}

TEST_F(StoreItems, SearchMatchesPreviewsAndFullTexts) {
    std::string long_text = "Alpha beta " + std::string(600, '.') + " the ZEBRA crossing";
    auto deep = insert(Copy("text", long_text).shown_as(long_text.substr(0, 40)));
    auto mixed = insert(Copy("text", "quick brown fox"));
    auto link = insert(Copy("link", "https://example.com/a/long/path/with-needle-inside").shown_as("https://example.com/a/lo"));
    auto file = insert(Copy("file", file_list({"/home/u/hidden-word.txt"})).shown_as("notes.txt"));
    auto image = insert(Copy("image", "\x89PNG needle hidden-word zebra").shown_as("Image 640\u00D7480"));

    EXPECT_EQ(search(kAll, "   \t\u3000"), Ids{});
    EXPECT_EQ(search(kAll, "QuIcK"), Ids{mixed});
    EXPECT_EQ(search(kAll, "zebra"), Ids{deep});
    EXPECT_EQ(search("text", "  ZEBRA "), Ids{deep});
    EXPECT_EQ(search(kAll, "with-needle"), Ids{link});
    EXPECT_EQ(search("link", "NEEDLE"), Ids{link});
    EXPECT_EQ(search(kAll, "hidden-word"), Ids{});  // neither the file's path nor the picture's bytes
    EXPECT_EQ(search("file", "notes"), Ids{file});
    EXPECT_EQ(search("file", "hidden"), Ids{});
    EXPECT_EQ(search("image", "640\u00D7480"), Ids{image});
    EXPECT_EQ(search("image", "needle"), Ids{});
    EXPECT_EQ(search("text", "notes"), Ids{});
    EXPECT_EQ(search("image", "quick"), Ids{});
    EXPECT_EQ(search("unknown", "quick"), Ids{});
    EXPECT_EQ(search(kAll, "quick", 0), Ids{});
    EXPECT_EQ(search(nullptr, "quick"), Ids{mixed});  // null reads as every category
}

TEST_F(StoreItems, SearchOverAllCategoriesMergesInListOrderWithinTheLimit) {
    auto t1 = insert(Copy("text", "match one"));
    auto t2 = insert(Copy("text", "match two"));
    auto i3 = insert(Copy("image", "x").shown_as("match picture").pin());
    auto l4 = insert(Copy("link", "https://match.example").pin());
    auto t5 = insert(Copy("text", "match three"));
    auto i6 = insert(Copy("image", "y").shown_as("match picture two"));
    insert(Copy("text", "no hit"));
    EXPECT_EQ(search(kAll, "MATCH"), (Ids{l4, i3, i6, t5, t2, t1}));
    EXPECT_EQ(search(kAll, "match", 3), (Ids{l4, i3, i6}));
    EXPECT_EQ(search(kAll, "match", 1), (Ids{l4}));
    EXPECT_EQ(search("text", "match", 2), (Ids{t5, t2}));
    EXPECT_EQ(search("image", "match"), (Ids{i3, i6}));
}

TEST_F(StoreItems, SearchReadsInvalidTextBytesLossily) {
    auto id = insert(Copy("text", "ab\xFF" "cd word").shown_as("ab"));
    EXPECT_EQ(search(kAll, "cd word"), Ids{id});
    EXPECT_EQ(search(kAll, "bc"), Ids{});
    EXPECT_EQ(search(kAll, "b\uFFFDc"), Ids{id});
}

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
    auto sized = insert(Copy("file", file_list({ten.string(), missing})).shown_as("2 files"));
    auto gone = insert(Copy("file", file_list({missing})).shown_as("gone"));
    auto broken = insert(Copy("file", "[1,2]").shown_as("broken"));
    auto listed = list("file");
    ASSERT_EQ(listed_ids(listed), (Ids{broken, gone, sized}));
    EXPECT_EQ(listed[0]["bytes"], -1);
    EXPECT_EQ(listed[1]["bytes"], -1);
    EXPECT_EQ(listed[2]["bytes"], 10);
    auto found = ok("search_items", R"({"category":"file","query":"2 FILES","limit":5})");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["bytes"], 10);
}

TEST_F(StoreItems, CountsPerCategory) {
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[0,0]");
    insert(Copy("text", "12345"));
    insert(Copy("text", "1234567890").pin());
    insert(Copy("text", "x").sized(1000));
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[3,1015]");

    auto hundred = make_file("hundred.bin", 100);
    auto empty = make_file("empty.bin", 0);
    insert(Copy("file", file_list({hundred.string()})));
    insert(Copy("file", file_list({(temp_.path() / "deleted").string()})));
    insert(Copy("file", file_list({empty.string()})));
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
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[2,3]");
    exec("UPDATE items SET bytes = 'many' WHERE preview = 'b'");
    EXPECT_EQ(ok("counts", R"({"category":"text"})").dump(), "[2,1]");
}

TEST_F(StoreItems, ClearCategoryKeepsPinnedCopies) {
    Ids pinned;
    for (int i = 0; i < 2; ++i) pinned.push_back(insert(Copy("text", "pinned").pin()));
    for (int i = 0; i < 5; ++i) insert(Copy("text", "loose"));
    auto other = insert(Copy("link", "https://stay.example"));
    EXPECT_EQ(ok("clear_category", R"({"category":"text"})"), 5);
    EXPECT_EQ(ids(), (Ids{pinned[0], pinned[1], other}));
    EXPECT_EQ(ok("clear_category", R"({"category":"text"})"), 0);
    EXPECT_EQ(ok("clear_category", R"({"category":"no such"})"), 0);
}

TEST_F(StoreItems, DeleteAndPin) {
    auto pinned = insert(Copy("text", "pinned").pin());
    auto loose = insert(Copy("text", "loose"));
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
    EXPECT_TRUE(ok("set_pinned", R"({"id":9999,"pinned":true})").is_null());
    EXPECT_EQ(scalar("SELECT count(*) FROM items WHERE pinned = 1"), 0);
}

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

TEST_F(StoreItems, BlankSearchRunsNoStatementAndPicturesUseTheCoveringIndex) {
    insert(Copy("image", "p").shown_as("shot"));
    StatementRecorder recorder;
    recorder.attach(db().lock()->raw());
    EXPECT_EQ(search(kAll, " \u3000 "), Ids{});
    EXPECT_TRUE(recorder.statements().empty());
    EXPECT_EQ(search("image", "shot").size(), 1u);
    auto statements = recorder.statements();
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_NE(statements[0].find("INDEXED BY idx_items_meta"), std::string::npos) << statements[0];
}

TEST_F(StoreItems, SearchKeepsListOrderAcrossFarApartIds) {
    auto put = [&](std::int64_t id, const std::string& category, const std::string& preview, bool pinned) {
        exec("INSERT INTO items (id, category, data, preview, bytes, hash, pinned, created) VALUES (" + std::to_string(id) +
             ", '" + category + "', CAST('" + preview + "' AS BLOB), '" + preview + "', 1, 0, " + (pinned ? "1" : "0") +
             ", 1)");
    };
    for (std::int64_t id : {1, 4096, 4097, 8193, 50000}) put(id, "text", "a needle here", false);
    for (std::int64_t id : {2, 4098, 60000}) put(id, "text", "nothing", false);
    put(3, "text", "pinned NEEDLE", true);
    put(70000, "link", "https://needle.example", true);
    put(4100, "image", "needle picture", false);
    put(5000, "file", "needle.txt", false);
    EXPECT_EQ(search(kAll, "needle"), (Ids{70000, 3, 50000, 8193, 5000, 4100, 4097, 4096, 1}));
    EXPECT_EQ(search(kAll, "needle", 3), (Ids{70000, 3, 50000}));
    EXPECT_EQ(search(kAll, "needle", 4), (Ids{70000, 3, 50000, 8193}));
    EXPECT_EQ(search("text", "needle"), (Ids{3, 50000, 8193, 4097, 4096, 1}));
    EXPECT_EQ(search("text", "needle", 2), (Ids{3, 50000}));
    EXPECT_EQ(search("link", "needle"), (Ids{70000}));
}

// Random histories against a plain reading of the rule: every row of the
// category, matched on its preview or (text and link) its full text, in list
// order, at most `limit`.
TEST_F(StoreItems, SearchAgreesWithAPlainReadingOnRandomHistories) {
    const std::vector<std::string> categories = {"text", "link", "file", "image"};
    const std::vector<std::string> words = {"Alpha", "beta", "GAMMA", "delta", "needle", "NeEdLe", "hay"};
    struct Row {
        std::int64_t id;
        std::string category, preview, data;
        bool pinned;
    };
    std::mt19937 random(7);
    auto phrase = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += words[random() % words.size()] + " ";
        return out;
    };
    std::vector<Row> rows;
    std::int64_t id = 0;
    {
        auto held = db().lock();
        for (int i = 0; i < 3000; ++i) {
            id += 1 + (random() % 10 == 0 ? static_cast<std::int64_t>(random() % 20000) : 0);
            Row row{id, categories[random() % 4], phrase(2), "", random() % 13 == 0};
            row.data = row.preview + phrase(3);
            rows.push_back(row);
            Json fields = {row.id, row.category, row.preview, row.data, row.pinned ? 1 : 0};
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(held->raw(),
                               "INSERT INTO items (id, category, data, preview, bytes, hash, pinned, created) "
                               "VALUES (?1, ?2, ?3, ?4, 1, 0, ?5, 1)",
                               -1, &statement, nullptr);
            sqlite3_bind_int64(statement, 1, row.id);
            sqlite3_bind_text(statement, 2, row.category.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(statement, 3, row.data.data(), static_cast<int>(row.data.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(statement, 4, row.preview.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(statement, 5, row.pinned ? 1 : 0);
            ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
        }
    }
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    auto reference = [&](const Json& category, const std::string& query, std::uint64_t limit) {
        std::vector<const Row*> found;
        std::string needle = lower(query);
        for (const Row& row : rows) {
            if (!category.is_discarded() && !category.is_null() && row.category != category.get<std::string>()) continue;
            bool full = row.category == "text" || row.category == "link";
            if (lower(row.preview).find(needle) != std::string::npos ||
                (full && lower(row.data).find(needle) != std::string::npos))
                found.push_back(&row);
        }
        std::sort(found.begin(), found.end(), [](const Row* a, const Row* b) {
            return a->pinned != b->pinned ? a->pinned : a->id > b->id;
        });
        Ids out;
        for (const Row* row : found)
            if (out.size() < limit) out.push_back(row->id);
        return out;
    };
    for (const Json& category : {kAll, Json("text"), Json("link"), Json("file"), Json("image"), Json("nope")})
        for (const std::string query : {"needle", "gamma delta", "alpha beta gamma", "HAY", "zzz"})
            for (std::uint64_t limit : {0, 1, 7, 100, 5000})
                EXPECT_EQ(search(category, query, limit), reference(category, query, limit))
                    << category.dump() << " " << query << " " << limit;
}

// A malformed row that the scan reaches fails the search rather than being skipped.
TEST_F(StoreItems, MalformedRowReachedBySearchFailsIt) {
    struct Case {
        std::string values;  // category, data, preview, pinned
        std::string category_argument;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"'text', x'41', x'41', 0", "", "Invalid column type Blob at index: 2, name: preview"},
        {"'text', x'41', x'41', 1", "", "Invalid column type Blob at index: 2, name: preview"},
        {"'text', 'as text', 'p', 0", "\"category\":\"text\",", "Invalid column type Text at index: 6"},
        {"'link', 'as text', 'p', 1", "", "Invalid column type Text at index: 6"},
        {"'image', x'00', x'41', 0", "\"category\":\"image\",", "Invalid column type Blob at index: 2, name: preview"},
        {"'text', x'41', CAST(x'41FF' AS TEXT), 0", "", "Conversion error from type Text at index: 2, invalid utf-8"},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM items");
        insert(Copy("text", "older fine copy"));
        exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES (" +
             c.values.substr(0, c.values.rfind(',')) + ", 1, 0," + c.values.substr(c.values.rfind(',') + 1) + ", 1)");
        auto text = rejected("search_items", "{" + c.category_argument + "\"query\":\"zzz\",\"limit\":10}");
        EXPECT_EQ(text.rfind(c.error_start, 0), 0u) << c.values << " -> " << text;
    }
}

TEST_F(StoreItems, RowOfAnUnexpectedTypeFailsTheWholeList) {
    insert(Copy("text", "fine"));
    exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES ('text', x'00', x'00', 1, 0, 0, 1)");
    auto text = rejected("list_items", R"({"category":"text","limit":100,"offset":0})");
    EXPECT_NE(text.find("Invalid column type Blob at index: 2, name: preview"), std::string::npos) << text;
}

}  // namespace
}  // namespace pastorium::app_test
