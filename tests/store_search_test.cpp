// Searching the history: what matches, in what order, and what it reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "store/search.h"

namespace pastorium::app_test {
namespace {

using Ids = std::vector<std::int64_t>;

// Each search sends the search_items command and returns the listed ids, so the tests check the
// command from arguments to answer.
class StoreSearch : public AppTest {
protected:
    void SetUp() override { start_ok(); }

    Ids search(const Json& category, const std::string& query, std::uint64_t limit = 100) {
        Json args = {{"query", query}, {"limit", limit}};
        // A discarded Json leaves the category key out entirely, while nullptr sends an explicit
        // null.
        if (!category.is_discarded()) args["category"] = category;
        return listed_ids(ok("search_items", args.dump()));
    }
    // File copies store their paths as a JSON array; that array is their full data.
    std::string file_list(const std::vector<std::string>& paths) { return Json(paths).dump(); }
};

// A discarded value marks "no category key"; it is distinct from JSON null.
const Json kAll = Json(Json::value_t::discarded);

TEST_F(StoreSearch, SearchMatchesPreviewsAndFullTexts) {
    // The word ZEBRA lies well past the 40-character preview, so it can only be found in the full
    // text.
    std::string long_text = "Alpha beta " + std::string(600, '.') + " the ZEBRA crossing";
    auto deep = insert(Copy("text", long_text).shown_as(long_text.substr(0, 40)));
    auto mixed = insert(Copy("text", "quick brown fox"));
    auto link = insert(Copy("link", "https://example.com/a/long/path/with-needle-inside").shown_as("https://example.com/a/lo"));
    auto file = insert(Copy("file", file_list({"/home/u/hidden-word.txt"})).shown_as("notes.txt"));
    auto image = insert(Copy("image", "\x89PNG needle hidden-word zebra").shown_as("Image 640\u00D7480"));

    // A query of spaces, tabs and ideographic spaces trims to nothing and finds no rows.
    EXPECT_EQ(search(kAll, "   \t\u3000"), Ids{});
    EXPECT_EQ(search(kAll, "QuIcK"), Ids{mixed});
    EXPECT_EQ(search(kAll, "zebra"), Ids{deep});
    EXPECT_EQ(search("text", "  ZEBRA "), Ids{deep});
    EXPECT_EQ(search(kAll, "with-needle"), Ids{link});
    EXPECT_EQ(search("link", "NEEDLE"), Ids{link});
    // Only text and link copies are searched in their full data. Files and images match on their
    // previews alone.
    EXPECT_EQ(search(kAll, "hidden-word"), Ids{});  // neither the file's path nor the picture's bytes
    EXPECT_EQ(search("file", "notes"), Ids{file});
    EXPECT_EQ(search("file", "hidden"), Ids{});
    EXPECT_EQ(search("image", "640\u00D7480"), Ids{image});
    EXPECT_EQ(search("image", "needle"), Ids{});
    EXPECT_EQ(search("text", "notes"), Ids{});
    EXPECT_EQ(search("image", "quick"), Ids{});
    EXPECT_EQ(search("unknown", "quick"), Ids{});
    // A limit of 0 returns nothing even when rows match.
    EXPECT_EQ(search(kAll, "quick", 0), Ids{});
    EXPECT_EQ(search(nullptr, "quick"), Ids{mixed});  // null reads as every category
}

TEST_F(StoreSearch, SearchOverAllCategoriesMergesInListOrderWithinTheLimit) {
    auto t1 = insert(Copy("text", "match one"));
    auto t2 = insert(Copy("text", "match two"));
    auto i3 = insert(Copy("image", "x").shown_as("match picture").pin());
    auto l4 = insert(Copy("link", "https://match.example").pin());
    auto t5 = insert(Copy("text", "match three"));
    auto i6 = insert(Copy("image", "y").shown_as("match picture two"));
    insert(Copy("text", "no hit"));
    // Pinned copies come first, then the rest by descending id across categories: l4 and i3 are
    // pinned, then i6, t5, t2 and t1.
    EXPECT_EQ(search(kAll, "MATCH"), (Ids{l4, i3, i6, t5, t2, t1}));
    // The limit applies after this merged ordering, not per category.
    EXPECT_EQ(search(kAll, "match", 3), (Ids{l4, i3, i6}));
    EXPECT_EQ(search(kAll, "match", 1), (Ids{l4}));
    EXPECT_EQ(search("text", "match", 2), (Ids{t5, t2}));
    EXPECT_EQ(search("image", "match"), (Ids{i3, i6}));
}

TEST_F(StoreSearch, SearchReadsInvalidTextBytesLossily) {
    // The full text holds an invalid byte between "b" and "c"; the preview is only "ab", so the
    // hits come from the full text.
    auto id = insert(Copy("text", "ab\xFF" "cd word").shown_as("ab"));
    EXPECT_EQ(search(kAll, "cd word"), Ids{id});
    EXPECT_EQ(search(kAll, "bc"), Ids{});
    EXPECT_EQ(search(kAll, "b\uFFFDc"), Ids{id});
}

TEST_F(StoreSearch, BlankSearchRunsNoStatementAndPicturesUseTheCoveringIndex) {
    insert(Copy("image", "p").shown_as("shot"));
    StatementRecorder recorder;
    // The lock guard is a temporary and is released at the end of this statement, so search can
    // take the lock again.
    recorder.attach(db().lock()->raw());
    EXPECT_EQ(search(kAll, " \u3000 "), Ids{});
    // A blank query returns before any statement reaches the connection.
    EXPECT_TRUE(recorder.statements().empty());
    EXPECT_EQ(search("image", "shot").size(), 1u);
    auto statements = recorder.statements();
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_NE(statements[0].find("INDEXED BY idx_items_meta"), std::string::npos) << statements[0];
}

TEST_F(StoreSearch, SearchKeepsListOrderAcrossFarApartIds) {
    // The rows are inserted with explicit ids so that the ids lie far apart and the categories are
    // mixed. The values are fixed literals without quotes, so plain concatenation builds valid
    // SQL.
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
    // The two pinned rows lead: 70000 (link) then 3 (text). The unpinned matches follow by
    // descending id over every category.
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
TEST_F(StoreSearch, SearchAgreesWithAPlainReadingOnRandomHistories) {
    // The reference model works only from the Row vector, not from the database, and is checked
    // against the command's answers.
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
            // About one id in ten jumps ahead by up to 20000, so the ids spread out with gaps.
            id += 1 + (random() % 10 == 0 ? static_cast<std::int64_t>(random() % 20000) : 0);
            Row row{id, categories[random() % 4], phrase(2), "", random() % 13 == 0};
            // The data starts with the preview and adds three more words, so some text and link
            // rows match only through their full text.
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
    // All the words are ASCII, so byte-wise tolower is enough for the reference.
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    auto reference = [&](const Json& category, const std::string& query, std::uint64_t limit) {
        std::vector<const Row*> found;
        std::string needle = lower(query);
        for (const Row& row : rows) {
            // Both a missing and a null category mean every category.
            if (!category.is_discarded() && !category.is_null() && row.category != category.get<std::string>()) continue;
            bool full = row.category == "text" || row.category == "link";
            if (lower(row.preview).find(needle) != std::string::npos ||
                (full && lower(row.data).find(needle) != std::string::npos))
                found.push_back(&row);
        }
        // Pinned rows first, then the higher id first; this is the order the command answers in.
        std::sort(found.begin(), found.end(), [](const Row* a, const Row* b) {
            return a->pinned != b->pinned ? a->pinned : a->id > b->id;
        });
        Ids out;
        for (const Row* row : found)
            if (out.size() < limit) out.push_back(row->id);
        return out;
    };
    // "nope" has no rows and must answer nothing. A limit of 5000 is above the 3000 rows, so it
    // returns every match.
    for (const Json& category : {kAll, Json("text"), Json("link"), Json("file"), Json("image"), Json("nope")})
        for (const std::string query : {"needle", "gamma delta", "alpha beta gamma", "HAY", "zzz"})
            for (std::uint64_t limit : {0, 1, 7, 100, 5000})
                EXPECT_EQ(search(category, query, limit), reference(category, query, limit))
                    << category.dump() << " " << query << " " << limit;
}

// A malformed row that the scan reaches fails the search rather than being skipped.
TEST_F(StoreSearch, MalformedRowReachedBySearchFailsIt) {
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
        // The last comma splits values so that bytes = 1 and hash = 0 go between preview and
        // pinned.
        exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES (" +
             c.values.substr(0, c.values.rfind(',')) + ", 1, 0," + c.values.substr(c.values.rfind(',') + 1) + ", 1)");
        // The query "zzz" matches nothing, so the scan must read every row and reaches the
        // malformed one. That row is newer than the fine copy and is read first. An empty
        // category_argument searches every category.
        auto text = rejected("search_items", "{" + c.category_argument + "\"query\":\"zzz\",\"limit\":10}");
        // rfind from position 0 checks that the error text starts with the expected prefix.
        EXPECT_EQ(text.rfind(c.error_start, 0), 0u) << c.values << " -> " << text;
    }
}

}  // namespace
}  // namespace pastorium::app_test
