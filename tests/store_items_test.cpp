#include <limits>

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
    std::string file_list(const std::vector<std::string>& paths) { return Json(paths).dump(); }
    fs::path make_file(const std::string& name, std::size_t size) {
        auto path = temp_.path() / name;
        write_file(path, std::string(size, 'z'));
        return path;
    }
};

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

TEST_F(StoreItems, RowOfAnUnexpectedTypeFailsTheWholeList) {
    insert(Copy("text", "fine"));
    exec("INSERT INTO items (category, data, preview, bytes, hash, pinned, created) VALUES ('text', x'00', x'00', 1, 0, 0, 1)");
    auto text = rejected("list_items", R"({"category":"text","limit":100,"offset":0})");
    EXPECT_NE(text.find("Invalid column type Blob at index: 2, name: preview"), std::string::npos) << text;
}

}  // namespace
}  // namespace pastorium::app_test
