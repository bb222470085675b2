// Finding the command, the states it takes and where it runs; the one list of commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "capture/watcher.h"
#include "common/version.h"
#include "store/database.h"

namespace pastorium::app_test {
namespace {

TEST(DispatchState, MissingStateIsNamedBeforeAnyArgument) {
    TempFolder temp;
    auto app = std::make_shared<platform::MemoryApp>(temp.path());
    auto answer = dispatch(app, "list_items", "{}");
    ASSERT_FALSE(answer.ok);
    auto text = parse_json(answer.json).get<std::string>();
    EXPECT_NE(text.find("`state`"), std::string::npos) << text;
    EXPECT_NE(text.find("`list_items`"), std::string::npos) << text;
    EXPECT_EQ(parse_json(dispatch(app, "app_version", "{}").json), version::kText);
}

// Set up without a platform or capture, the shell has the history only: the
// first state a command takes that is missing is named, before any argument;
// a state a command can do without is no failure.
TEST_F(Dispatch, TheFirstMissingStateAnswersAndOptionalOnesDoNotFail) {
    auto missing = [](const std::string& field, const std::string& command) {
        return "state not managed for field `" + field + "` on command `" + command +
               "`. You must call `.manage()` before using this command";
    };
    struct Case {
        std::string command, args;
        bool ok;
        Json answer;
    };
    const std::vector<Case> cases = {
        {"paste_item", R"({"id":"not a number"})", false, missing("capture", "paste_item")},
        {"set_pause", R"({"minutes":1})", false, missing("capture", "set_pause")},
        {"set_tray_labels", "{}", false, missing("labels", "set_tray_labels")},
        {"update_check", "{}", false, missing("updater", "update_check")},
        {"try_samples", "{}", false, missing("pasteboard", "try_samples")},
        {"get_summon_shortcut", "{}", true, "Control+Backquote"},
        {"host_platform", "{}", true, "linux"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.command;
        EXPECT_EQ(parse_json(answer.json), c.answer) << c.command;
    }
}

// Whatever the page sends travels as bound parameters, never inside SQL text.
TEST_F(Dispatch, OutsideTextsNeverBecomeSql) {
    const std::string marker = "x'); DROP TABLE items; --";
    insert(Copy("text", marker));
    StatementRecorder recorder;
    recorder.attach(db().lock()->raw());
    Json text = marker;
    call("list_items", "{\"category\":" + text.dump() + ",\"limit\":1,\"offset\":0}");
    call("search_items", "{\"category\":" + text.dump() + ",\"query\":" + text.dump() + ",\"limit\":1}");
    call("search_items", "{\"query\":" + text.dump() + ",\"limit\":1}");
    call("counts", "{\"category\":" + text.dump() + "}");
    call("clear_category", "{\"category\":" + text.dump() + "}");
    call("set_settings", "{\"settings\":{\"category\":" + text.dump() + ",\"persist\":true}}");
    {
        auto held = db().lock();
        ASSERT_TRUE(store::write_pref(*held, marker, marker).ok());
        ASSERT_TRUE(store::query_pref(*held, marker).ok());
    }
    auto statements = recorder.statements();
    EXPECT_GE(statements.size(), 7u);
    for (const auto& sql : statements) EXPECT_EQ(sql.find("DROP TABLE"), std::string::npos) << sql;
    EXPECT_EQ(scalar("SELECT count(*) FROM items"), 1);
}

TEST_F(Dispatch, NamesMatchExactly) {
    const std::vector<std::string> names = {"List_items", "list_items ", " list_items", "LIST_ITEMS", "list-items", "",
                                            "get_Text", std::string("counts\0x", 8), std::string("counts\0", 7)};
    for (const std::string& name : names) {
        commands::CommandCall call;
        call.name = name;
        call.app = app_;
        bool answered = false;
        call.respond = [&](commands::CommandAnswer) { answered = true; };
        EXPECT_FALSE(commands::dispatch_command(std::move(call))) << "'" << name << "'";
        EXPECT_FALSE(answered);
        EXPECT_EQ(rejected(name, "{}"), "Command " + name + " not found");
    }
}

// The page's calls as its scripts write them: invoke('name', ...).
std::set<std::string> commands_the_page_invokes() {
    std::set<std::string> names;
    const std::regex call(R"(\binvoke\(([^)]*))");
    const std::regex literal_name(R"(^\s*'([a-z_]+)')");
    const auto web_src = std::filesystem::path(PASTORIUM_SOURCE_DIR) / "web" / "src";
    for (const auto& file : std::filesystem::recursive_directory_iterator(web_src)) {
        if (file.path().extension() != ".js") continue;
        std::ifstream in(file.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            std::string before = text.substr(0, it->position(0));
            before.erase(before.find_last_not_of(" \t") + 1);
            if (before.ends_with("function")) continue;  // bridge.js's own definition
            std::smatch name;
            std::string arguments = (*it)[1];
            // A name the scan cannot read would hide a call: the page names its commands literally.
            EXPECT_TRUE(std::regex_search(arguments, name, literal_name))
                << file.path().filename() << ": invoke(" << arguments;
            if (!name.empty()) names.insert(name[1]);
        }
    }
    return names;
}

TEST_F(Dispatch, TheTableAndThePageAgreeOnTheCommands) {
    // Commands that only the program itself calls; the page reaches every other one.
    const std::set<std::string> native_only = {};
    std::set<std::string> table;
    for (const auto& entry : commands::command_table())
        EXPECT_TRUE(table.insert(entry.name).second) << "twice: " << entry.name;

    const auto invoked = commands_the_page_invokes();
    ASSERT_FALSE(invoked.empty()) << "no invoke('...') found under web/src";
    for (const auto& name : invoked) EXPECT_TRUE(table.count(name)) << "the page invokes " << name << ", no command";
    for (const auto& name : table)
        EXPECT_TRUE(invoked.count(name) || native_only.count(name)) << name << " is neither invoked nor native-only";
    for (const auto& name : native_only) EXPECT_FALSE(invoked.count(name)) << name << " is invoked by the page";
}

// An entry marked async runs as a task of the runtime and is answered from one
// of its threads; every other command is answered on the caller's thread before
// dispatch returns. Every command is answered once, whatever it is given.
TEST_F(Dispatch, EveryCommandIsAnsweredOnceOnTheThreadItsEntrySays) {
    for (const auto& entry : commands::command_table()) {
        SCOPED_TRACE(entry.name);
        AnswerLog log;
        commands::CommandCall call;
        call.name = entry.name;
        call.app = app_;
        call.respond = log.responder();
        ASSERT_TRUE(commands::dispatch_command(std::move(call)));
        if (!entry.async) {
            EXPECT_EQ(log.count(), 1u);
        }
        auto first = log.first();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->second == std::this_thread::get_id(), !entry.async);
        EXPECT_EQ(log.final_count(), 1u);
    }
}

// A shell that never started capture has no CaptureState: the commands that
// need it name what is missing instead of answering made-up values.
class WithoutCapture : public AppTest {};

TEST_F(WithoutCapture, CommandsNameTheMissingState) {
    start_ok();
    EXPECT_EQ(rejected("privacy_skips"),
              "state not managed for field `capture` on command `privacy_skips`. You must call `.manage()` before using "
              "this command");
    auto id = insert(Copy("text", "x"));
    EXPECT_EQ(rejected("copy_item", "{\"id\":" + std::to_string(id) + "}"),
              "state not managed for field `capture` on command `copy_item`. You must call `.manage()` before using "
              "this command");
    // The guard's preferences need only the database.
    EXPECT_EQ(ok("get_guard_iban"), Json(false));
    EXPECT_FALSE(capture::wait_until_settled(*app_, std::chrono::milliseconds(10)));
}

}  // namespace
}  // namespace pastorium::app_test
