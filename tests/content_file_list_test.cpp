/*
 * Checks both directions of the file-list JSON. files_to_json must write a compact array with a
 * fixed set of escapes. parse_string_list must accept only flat arrays of strings and must report
 * a failure by its line and column.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/file_list.h"

namespace pastorium::content {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FilesJson, IsCompactWithTheDefinedEscapes) {
    EXPECT_EQ(files_to_json({"/a/b.txt", "c"}), R"(["/a/b.txt","c"])");
    EXPECT_EQ(files_to_json({std::string("q\"b\\\b\t\n\f\r\x01\x1f/\xC3\xA9", 14)}),
              "[\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\xC3\xA9\"]");
    EXPECT_EQ(files_to_json({}), "[]");
}

TEST(ParseStringList, ReadsArraysOfStringsAndReportsWhereItFailed) {
    auto bytes = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
    auto list = parse_string_list(bytes(R"(["/a/b.txt","c\u00e9","q\"x"])"));
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, (std::vector<std::string>{"/a/b.txt", "c\xC3\xA9", "q\"x"}));
    EXPECT_TRUE(parse_string_list(bytes("[]")).ok());

    auto broken = parse_string_list(bytes("[\"a\",\n  x]"));
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find(" at line 2 column 3"), std::string::npos) << broken.error();
    EXPECT_EQ(broken.error().find("[json.exception"), std::string::npos) << broken.error();

    // Each of these is valid JSON but not a flat array of strings, so each must be refused; the
    // empty input and the stray 0xFF byte inside a string must be refused too.
    for (const char* wrong : {"{}", "[1]", "\"a\"", "[[\"a\"]]", "[null]"}) EXPECT_FALSE(parse_string_list(bytes(wrong)).ok()) << wrong;
    EXPECT_FALSE(parse_string_list(bytes("")).ok());
    EXPECT_FALSE(parse_string_list(Bytes{'[', '"', 0xFF, '"', ']'}).ok());  // not UTF-8
}

}  // namespace
}  // namespace pastorium::content
