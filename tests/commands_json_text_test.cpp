// Reading the page's argument texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.h"
#include "commands/json_text.h"

namespace pastorium::app_test {
namespace {

// Arguments the reader cannot hold are an error answer, never an end of the program.
// The reader nests 127 deep and refuses the opening bracket that would make
// 128, naming where it stands; a text nested far deeper costs no more than that.
TEST(Arguments, NestingStopsAtTheReadersLimit) {
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string text;
        std::string error;  // empty: read
    };
    const std::vector<Case> cases = {
        {repeat("[", 127) + repeat("]", 127), ""},
        {repeat("[", 128) + repeat("]", 128), "recursion limit exceeded at line 1 column 128"},
        {"{\"a\":" + repeat("[", 126) + repeat("]", 126) + "}", ""},
        {repeat("{\"a\":", 128) + "0" + repeat("}", 128), "recursion limit exceeded at line 1 column 636"},
        {repeat("[\n", 130), "recursion limit exceeded at line 128 column 1"},
        {"[" + repeat("[1,\"]]\\\"[\"],", 200) + repeat("[", 126) + repeat("]", 127), ""},
        {"[\"" + repeat("[", 300) + "\"]", ""},
        {repeat("[{\"k\":", 64) + "[]" + repeat("}]", 64), "recursion limit exceeded at line 1 column 380"},
        {repeat("[", 1'000'000), "recursion limit exceeded at line 1 column 128"},
        {repeat("{\"a\":", 1'000'000), "recursion limit exceeded at line 1 column 636"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto parsed = commands::parse_arguments(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.ok()) << parsed.error();
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(), c.error);
            EXPECT_TRUE(commands::refuses_the_call(parsed.error()));
        }
    }
    // A syntax error before the limit is reported as such.
    auto broken = commands::parse_arguments("[1 2" + repeat("[", 200));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().find("recursion"), std::string::npos) << broken.error();
    EXPECT_FALSE(commands::refuses_the_call(broken.error()));
}

// Repeated names are told per kept object: a repeated member's first value,
// and what was repeated inside it, is dropped with it.
TEST(Arguments, RepeatsAreReportedForTheKeptValuesOnly) {
    auto parsed = commands::parse_arguments(
        R"({"s":{"a":1,"a":2},"s":{"b":{"c":1,"c":2}},"t":[{"x":1,"x":2}],"u":{"v":{"w":0,"w":1},"v":2},"u":{"v":{"y":1,"y":1}}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const auto& root = parsed->repeated;
    EXPECT_EQ(root.names, (std::set<std::string>{"s", "u"}));
    ASSERT_EQ(root.members.size(), 2u);
    EXPECT_TRUE(root.members.at("s").names.empty());
    EXPECT_EQ(root.members.at("s").members.at("b").names, std::set<std::string>{"c"});
    EXPECT_EQ(root.members.at("u").members.at("v").names, std::set<std::string>{"y"});
    auto inner = commands::member_arguments(*parsed, "s");
    EXPECT_EQ(inner.value, Json::parse(R"({"b":{"c":2}})"));
    EXPECT_EQ(inner.repeated.members.at("b").names, std::set<std::string>{"c"});
    EXPECT_TRUE(commands::member_arguments(*parsed, "t").repeated.names.empty());
}

TEST(Arguments, UnreadableArgumentTextIsAnError) {
    for (const char* text : {R"({"id":1e999})", R"({"id":-1e999})", R"({"id":)", ""}) {
        SCOPED_TRACE(text);
        auto parsed = commands::parse_arguments(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_FALSE(parsed.error().empty());
    }
}

}  // namespace
}  // namespace pastorium::app_test
