/*
 * Drives commands::call_from_page with raw name and argument texts, the way the bridge and the
 * harness do, and checks each answer's success flag and content. It also checks that exactly one
 * final answer is given, whether the call fails on its name, on its arguments or in the command
 * itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.h"
#include "commands/page_call.h"
#include "common/version.h"

namespace pastorium::app_test {
namespace {

// The bridge's and the harness's road in: unknown names, unreadable argument texts,
// no arguments, and an async command all answer exactly once.
TEST_F(Dispatch, PageCallAnswersEveryCallOnce) {
    auto id = insert(Copy("text", "hello"));
    struct Case {
        std::string name, args;
        bool ok;
        Json answer;
    };
    // A name over 64 characters is cut to 64 plus an ellipsis in the message. An argument text
    // that cannot be read reaches get_text as a bytes payload, and an empty one counts as no
    // arguments. app_version ignores any text it can read, but too deep a nesting is refused
    // before any command runs: after the six characters of {"id": the 127th bracket sits at column
    // 133 and opens depth 128.
    const std::vector<Case> cases = {
        {"no_such_command", "{}", false, "Command no_such_command not found"},
        {"", "", false, "Command  not found"},
        {std::string(100, 'x'), "{}", false, "Command " + std::string(64, 'x') + "\u2026 not found"},
        {"get_text", "{\"id\":" + std::to_string(id) + "}", true, "hello"},
        {"get_text", "{\"id\":", false,
         invalid_args("id", "get_text",
                      "command get_text expected a value for key id but the IPC call used a bytes payload")},
        {"get_text", "", false, invalid_args("id", "get_text", "command get_text missing required key id")},
        {"app_version", "", true, version::kText},
        {"app_version", "not json", true, version::kText},
        {"get_image", "{\"id\":" + std::to_string(id) + "}", false, "not an image"},
        // Nested deeper than the reader goes: its own text, whatever the command.
        {"get_text", "{\"id\":" + std::string(127, '[') + std::string(127, ']') + "}", false,
         "recursion limit exceeded at line 1 column 133"},
        {"app_version", std::string(30000, '['), false, "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args);
        AnswerLog log;
        commands::call_from_page(c.name, std::string_view(c.args), app_, log.responder());
        auto first = log.first();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->first.ok, c.ok);
        EXPECT_EQ(parse_json(first->first.json), c.answer);
        // A command answering twice would pass the checks on the first answer and fail only here.
        EXPECT_EQ(log.final_count(), 1u);
    }
}

}  // namespace
}  // namespace pastorium::app_test
