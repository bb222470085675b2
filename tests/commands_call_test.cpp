// Taking a command's arguments: the shell's texts for what cannot be taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace pastorium::app_test {
namespace {

// Each case gives the command, its raw JSON arguments, the key the error blames and the detail
// text; an empty key means the detail is the whole expected answer.
TEST_F(Dispatch, ArgumentDecodingRejectsWithTheShellsTexts) {
    struct Case {
        std::string command, args, key, detail;
    };
    // Arguments that are not an object (array, string, null) read as a missing key, and key lookup
    // is case-sensitive. An id must fit i64: a float fails even when whole, and 2^64-1 or 2^63
    // overflow. A usize limit refuses -1. With two bad keys the one checked first is named, as
    // with set_pinned's id. List_items' limit of -1 passes, so only its offset, 1e2 shown as
    // 100.0, is blamed.
    const std::vector<Case> cases = {
        {"counts", "{}", "category", "command counts missing required key category"},
        {"counts", "[\"text\"]", "category", "command counts missing required key category"},
        {"counts", "\"text\"", "category", "command counts missing required key category"},
        {"counts", "null", "category", "command counts missing required key category"},
        {"counts", R"({"Category":"text"})", "category", "command counts missing required key category"},
        {"get_text", R"({"id":"7"})", "id", "invalid type: string \"7\", expected i64"},
        {"get_text", R"({"id":7.0})", "id", "invalid type: floating point `7.0`, expected i64"},
        {"get_text", R"({"id":7.5})", "id", "invalid type: floating point `7.5`, expected i64"},
        {"get_text", R"({"id":null})", "id", "invalid type: null, expected i64"},
        {"get_text", R"({"id":true})", "id", "invalid type: boolean `true`, expected i64"},
        {"get_text", R"({"id":{"n":7}})", "id", "invalid type: map, expected i64"},
        {"get_text", R"({"id":[7]})", "id", "invalid type: sequence, expected i64"},
        {"get_text", R"({"id":18446744073709551615})", "id",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {"get_text", R"({"id":9223372036854775808})", "id",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"delete_item", R"({"id":"1"})", "id", "invalid type: string \"1\", expected i64"},
        {"search_items", R"({"query":"a","limit":-1})", "limit", "invalid value: integer `-1`, expected usize"},
        {"search_items", R"({"query":"a","limit":"5"})", "limit", "invalid type: string \"5\", expected usize"},
        {"search_items", R"({"query":"a","limit":2.0})", "limit", "invalid type: floating point `2.0`, expected usize"},
        {"search_items", R"({"query":"a"})", "limit", "command search_items missing required key limit"},
        {"search_items", R"({"limit":5})", "query", "command search_items missing required key query"},
        {"search_items", R"({"query":5,"limit":5})", "query", "invalid type: integer `5`, expected a string"},
        {"search_items", R"({"category":5,"query":"a","limit":5})", "category",
         "invalid type: integer `5`, expected a string"},
        {"search_items", R"({"category":false,"query":"a"})", "category",
         "invalid type: boolean `false`, expected a string"},
        {"set_pinned", R"({"id":1,"pinned":"true"})", "pinned", "invalid type: string \"true\", expected a boolean"},
        {"set_pinned", R"({"id":1,"pinned":1})", "pinned", "invalid type: integer `1`, expected a boolean"},
        {"set_pinned", R"({"id":1,"pinned":null})", "pinned", "invalid type: null, expected a boolean"},
        {"set_pinned", R"({"id":"x"})", "id", "invalid type: string \"x\", expected i64"},  // id before pinned
        {"set_pinned", R"({"id":1})", "pinned", "command set_pinned missing required key pinned"},
        {"list_items", R"({"category":null,"limit":1,"offset":0})", "category", "invalid type: null, expected a string"},
        {"list_items", R"({"category":"text","limit":1})", "offset", "command list_items missing required key offset"},
        {"list_items", R"({"category":"text","limit":-1,"offset":1e2})", "offset",
         "invalid type: floating point `100.0`, expected i64"},
        {"clear_category", R"({"category":["text"]})", "category", "invalid type: sequence, expected a string"},
        {"set_ui_language", R"({"choice":{}})", "choice", "invalid type: map, expected a string"},
        {"set_ui_language", R"({"choice":"a\"b\\c\nd"})", "", "Unknown interface language: a\"b\\c\nd"},
    };
    // The set_ui_language case has an empty key because its arguments decode; the body refuses the
    // unknown choice, and the quote, backslash and newline come back unescaped in the text.
    for (const auto& c : cases) {
        std::string expected = c.key.empty() ? c.detail : invalid_args(c.key, c.command, c.detail);
        // The streamed command and arguments name the failing case, since all cases share one
        // test.
        EXPECT_EQ(rejected(c.command, c.args), expected) << c.command << " " << c.args;
    }
    // No rejected call, set_ui_language included, may have written a preference.
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs"), 0);
}

// The extreme i64 ids decode and reach the lookup, which finds no item; the largest usize is a
// valid limit, and list_items takes a negative limit with the largest offset and answers an empty
// list.
TEST_F(Dispatch, IntegerEdgesAreAccepted) {
    EXPECT_EQ(rejected("get_text", R"({"id":9223372036854775807})"), "no such item");
    EXPECT_EQ(rejected("get_text", R"({"id":-9223372036854775808})"), "no such item");
    EXPECT_EQ(ok("search_items", R"({"query":"a","limit":18446744073709551615})"), Json::array());
    EXPECT_EQ(ok("list_items", R"({"category":"text","limit":-9223372036854775808,"offset":9223372036854775807})"),
              Json::array());
}

TEST_F(Dispatch, BytesPayloadIsRejectedPerKey) {
    // The true argument sends a bytes payload in place of JSON arguments.
    auto answer = dispatch(app_, "get_text", "{}", true);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(parse_json(answer.json),
              invalid_args("id", "get_text",
                           "command get_text expected a value for key id but the IPC call used a bytes payload"));
    // The key blamed is the command's first one, category, even though search_items can do without
    // it.
    answer = dispatch(app_, "search_items", "{}", true);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(parse_json(answer.json),
              invalid_args("category", "search_items",
                           "command search_items expected a value for key category but the IPC call used a bytes payload"));
}

TEST_F(Dispatch, SearchWithoutCategorySearchesEverything) {
    auto text = insert(Copy("text", "common word"));
    auto link = insert(Copy("link", "https://common.example"));
    auto image = insert(Copy("image", "p").shown_as("common picture"));
    std::vector<std::int64_t> all = {image, link, text};
    // Ids run image, link, text: newest first. The image matches through its shown_as text, not
    // its stored content.
    EXPECT_EQ(listed_ids(ok("search_items", R"({"query":"common","limit":10})")), all);
    // An explicit null category behaves as an absent one and searches every category.
    EXPECT_EQ(listed_ids(ok("search_items", R"({"category":null,"query":"common","limit":10})")), all);
}

}  // namespace
}  // namespace pastorium::app_test
