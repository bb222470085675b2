#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "commands/messages.h"
#include "commands/page_state.h"
#include "common/i18n_error.h"
#include "commands/page_call.h"
#include "app_fixture.h"
#include "store/database.h"

namespace pastorium::app_test {
namespace {

class Dispatch : public AppTest {
protected:
    void SetUp() override { start_ok(); }
};

std::string invalid_args(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

TEST_F(Dispatch, ArgumentDecodingRejectsWithTheShellsTexts) {
    struct Case {
        std::string command, args, key, detail;
    };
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
    for (const auto& c : cases) {
        std::string expected = c.key.empty() ? c.detail : invalid_args(c.key, c.command, c.detail);
        EXPECT_EQ(rejected(c.command, c.args), expected) << c.command << " " << c.args;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs"), 0);
}

TEST(DispatchState, MissingStateIsNamedBeforeAnyArgument) {
    TempFolder temp;
    auto app = std::make_shared<platform::MemoryApp>(temp.path());
    auto answer = dispatch(app, "list_items", "{}");
    ASSERT_FALSE(answer.ok);
    auto text = parse_json(answer.json).get<std::string>();
    EXPECT_NE(text.find("`state`"), std::string::npos) << text;
    EXPECT_NE(text.find("`list_items`"), std::string::npos) << text;
    EXPECT_EQ(parse_json(dispatch(app, "app_version", "{}").json), "0.3.6");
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

TEST_F(Dispatch, IntegerEdgesAreAccepted) {
    EXPECT_EQ(rejected("get_text", R"({"id":9223372036854775807})"), "no such item");
    EXPECT_EQ(rejected("get_text", R"({"id":-9223372036854775808})"), "no such item");
    EXPECT_EQ(ok("search_items", R"({"query":"a","limit":18446744073709551615})"), Json::array());
    EXPECT_EQ(ok("list_items", R"({"category":"text","limit":-9223372036854775808,"offset":9223372036854775807})"),
              Json::array());
}

TEST_F(Dispatch, BytesPayloadIsRejectedPerKey) {
    auto answer = dispatch(app_, "get_text", "{}", true);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(parse_json(answer.json),
              invalid_args("id", "get_text",
                           "command get_text expected a value for key id but the IPC call used a bytes payload"));
    answer = dispatch(app_, "search_items", "{}", true);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(parse_json(answer.json),
              invalid_args("category", "search_items",
                           "command search_items expected a value for key category but the IPC call used a bytes payload"));
}

// The bridge's and the harness's road in: unknown names, unreadable argument texts,
// no arguments, and an async command all answer exactly once.
TEST_F(Dispatch, PageCallAnswersEveryCallOnce) {
    auto id = insert(Copy("text", "hello"));
    struct Case {
        std::string name, args;
        bool ok;
        Json answer;
    };
    const std::vector<Case> cases = {
        {"no_such_command", "{}", false, "Command no_such_command not found"},
        {"", "", false, "Command  not found"},
        {std::string(100, 'x'), "{}", false, "Command " + std::string(64, 'x') + "\u2026 not found"},
        {"get_text", "{\"id\":" + std::to_string(id) + "}", true, "hello"},
        {"get_text", "{\"id\":", false,
         invalid_args("id", "get_text",
                      "command get_text expected a value for key id but the IPC call used a bytes payload")},
        {"get_text", "", false, invalid_args("id", "get_text", "command get_text missing required key id")},
        {"app_version", "", true, "0.3.6"},
        {"app_version", "not json", true, "0.3.6"},
        {"get_image", "{\"id\":" + std::to_string(id) + "}", false, "not an image"},
        // Nested deeper than the reader goes: its own text, whatever the command.
        {"get_text", "{\"id\":" + std::string(127, '[') + std::string(127, ']') + "}", false,
         "recursion limit exceeded at line 1 column 133"},
        {"app_version", std::string(30000, '['), false, "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args);
        auto answers = std::make_shared<std::atomic<int>>(0);
        auto promise = std::make_shared<std::promise<CommandAnswer>>();
        auto future = promise->get_future();
        commands::call_from_page(c.name, std::string_view(c.args), app_, [answers, promise](CommandAnswer answer) {
            if (answers->fetch_add(1) == 0) promise->set_value(std::move(answer));
        });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto answer = future.get();
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(parse_json(answer.json), c.answer);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(answers->load(), 1);
    }
}

TEST_F(Dispatch, SearchWithoutCategorySearchesEverything) {
    auto text = insert(Copy("text", "common word"));
    auto link = insert(Copy("link", "https://common.example"));
    auto image = insert(Copy("image", "p").shown_as("common picture"));
    std::vector<std::int64_t> all = {image, link, text};
    EXPECT_EQ(listed_ids(ok("search_items", R"({"query":"common","limit":10})")), all);
    EXPECT_EQ(listed_ids(ok("search_items", R"({"category":null,"query":"common","limit":10})")), all);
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

TEST_F(Dispatch, SlowCommandsRunAsTasks) {
    const std::set<std::string> async_names = {"get_image",      "drag_out",       "try_samples",
                                               "update_check",   "update_install", "rating_moment",
                                               "set_summon_shortcut"};
    for (const auto& entry : commands::command_table())
        EXPECT_EQ(entry.async, async_names.count(entry.name) == 1) << entry.name;
}

TEST_F(Dispatch, AsyncCommandIsAcceptedAtOnceAndAnsweredOnceOnAnotherThread) {
    commands::CommandCall call;
    call.name = "get_image";
    call.app = app_;
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    auto future = promise->get_future();
    call.respond = [answers, promise](commands::CommandAnswer) {
        if (answers->fetch_add(1) == 0) promise->set_value(std::this_thread::get_id());
    };
    EXPECT_TRUE(commands::dispatch_command(std::move(call)));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers->load(), 1);
}

TEST_F(Dispatch, SettingsArgumentDecoding) {
    struct Case {
        std::string settings;
        std::string detail;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {R"({"keep_secs":null,"persist":true,"max_mb":null,"max_items":7,"category":"text"})", ""},
        {R"({"category":"text","persist":false})", ""},
        {R"({"category":"text","persist":true,"colour":"red","max_items":7,"extra":{"a":[1]}})", ""},
        {R"({"category":"text","persist":true,"colour":1,"colour":2})", ""},
        {R"({"category":"text","persist":true,"extra":{"persist":1,"persist":2}})", ""},
        {R"(["text",7,null,true,null])", ""},
        {R"({"persist":true})", "missing field `category`"},
        {R"({"category":"text"})", "missing field `persist`"},
        {R"({})", "missing field `category`"},
        {R"({"category":"text","persist":true,"persist":true})", "duplicate field `persist`"},
        {R"({"category":"text","persist":true,"max_items":1,"max_items":"x"})", "duplicate field `max_items`"},
        {R"({"category":"text","category":5,"persist":true})", "duplicate field `category`"},
        {R"(["text",7,null,true])", "invalid length 4, expected struct CategorySettings with 5 elements"},
        {R"([])", "invalid length 0, expected struct CategorySettings with 5 elements"},
        {R"(["text",7,null,true,null,1])", "invalid length 6, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct CategorySettings"},
        {R"(5)", "invalid type: integer `5`, expected struct CategorySettings"},
        {R"(null)", "invalid type: null, expected struct CategorySettings"},
        {R"(true)", "invalid type: boolean `true`, expected struct CategorySettings"},
        {R"({"category":"text","persist":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"category":5,"persist":true})", "invalid type: integer `5`, expected a string"},
        {R"({"category":"text","persist":true,"max_items":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"category":"text","persist":true,"max_mb":"256"})", "invalid type: string \"256\", expected i64"},
        {R"({"category":"text","persist":true,"keep_secs":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {R"(["text","200",null,true,null])", "invalid type: string \"200\", expected i64"},
        {R"(["text",200,null,1,null])", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        auto before = ok("get_settings");
        auto answer = call("set_settings", "{\"settings\":" + c.settings + "}");
        if (c.detail.empty()) {
            EXPECT_TRUE(answer.ok) << c.settings << " -> " << answer.json;
            EXPECT_EQ(answer.json, "null") << c.settings;
        } else {
            EXPECT_FALSE(answer.ok) << c.settings;
            EXPECT_EQ(parse_json(answer.json), invalid_args("settings", "set_settings", c.detail)) << c.settings;
            EXPECT_EQ(ok("get_settings"), before) << c.settings;
        }
    }
    EXPECT_EQ(rejected("set_settings", "{}"),
              invalid_args("settings", "set_settings", "command set_settings missing required key settings"));

    // `settings` given twice: the last is kept, and only what it holds is judged.
    const std::string valid = R"({"category":"text","persist":true})";
    const std::string repeating = R"({"category":"text","persist":true,"persist":false})";
    EXPECT_EQ(ok("set_settings", "{\"settings\":" + repeating + ",\"settings\":" + valid + "}"), Json());
    EXPECT_EQ(rejected("set_settings", "{\"settings\":" + valid + ",\"settings\":" + repeating + "}"),
              invalid_args("settings", "set_settings", "duplicate field `persist`"));
}

TEST_F(Dispatch, SettingsObjectAndArrayStoreTheSameRule) {
    ok("set_settings", R"({"settings":{"keep_secs":90,"persist":false,"max_mb":3,"max_items":7,"category":"file"}})");
    auto from_object = ok("get_settings")[0];
    EXPECT_EQ(from_object.dump(), R"({"category":"file","max_items":7,"max_mb":3,"persist":false,"keep_secs":90})");
    ok("set_settings", R"({"settings":["file",null,null,true,null]})");
    EXPECT_EQ(ok("get_settings")[0].dump(),
              R"({"category":"file","max_items":null,"max_mb":null,"persist":true,"keep_secs":null})");
    ok("set_settings", R"({"settings":["file",7,3,false,90]})");
    EXPECT_EQ(ok("get_settings")[0], from_object);
}

TEST_F(Dispatch, InterfaceLanguage) {
    EXPECT_EQ(ok("get_ui_language"), "system");
    for (const char* choice : {"en", "es", "fr", "system", "ar"}) {
        EXPECT_TRUE(ok("set_ui_language", Json({{"choice", choice}}).dump()).is_null());
        EXPECT_EQ(ok("get_ui_language"), choice);
    }
    for (const char* bad : {"EN", "fr ", "", " ar", "de", "system\n"}) {
        EXPECT_EQ(rejected("set_ui_language", Json({{"choice", bad}}).dump()),
                  std::string("Unknown interface language: ") + bad);
        EXPECT_EQ(ok("get_ui_language"), "ar");
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs WHERE key = 'ui_language'"), 1);
    for (const char* stored : {"EN", "de", "", "Ar"}) {
        auto held = db().lock();
        ASSERT_TRUE(store::write_pref(*held, "ui_language", stored).ok());
        held.release();
        EXPECT_EQ(ok("get_ui_language"), "system") << stored;
    }
    exec("UPDATE prefs SET value = x'6172' WHERE key = 'ui_language'");  // unreadable as text
    EXPECT_EQ(ok("get_ui_language"), "system");
}

TEST_F(Dispatch, VersionAndPlatform) {
    EXPECT_EQ(ok("app_version"), "0.3.6");
    EXPECT_EQ(call("app_version").json, "\"0.3.6\"");
    // Nobody waits for the page: nothing to mark, and the answer is the same.
    EXPECT_EQ(ok("host_platform"), "linux");
    EXPECT_FALSE(commands::page_reached(*app_));

    auto page = std::make_shared<commands::PageStart>();
    app_->states().manage(page);
    EXPECT_FALSE(commands::page_reached(*app_));
    EXPECT_EQ(ok("host_platform", "{\"ignored\":1}"), "linux");
    EXPECT_TRUE(page->reached.load());
    EXPECT_TRUE(commands::page_reached(*app_));
    // Another shell's page has not come.
    platform::MemoryApp other(data_dir());
    EXPECT_FALSE(commands::page_reached(other));
}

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

TEST(Messages, I18nErrorForm) {
    using pastorium::make_i18n_error;
    struct Case {
        std::string key;
        MessageVariables vars;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"error.summon.taken", {{"shortcut", "Alt+KeyK"}, {"error", "busy"}},
         R"(i18n:{"key":"error.summon.taken","vars":{"error":"busy","shortcut":"Alt+KeyK"}})"},
        {"error.copy.clipboard", {}, R"(i18n:{"key":"error.copy.clipboard","vars":{}})"},
        {"error.rate.wouldNotOpen", {{"error", "say \"no\" \\ then\nstop\t\x01"}},
         R"(i18n:{"key":"error.rate.wouldNotOpen","vars":{"error":"say \"no\" \\ then\nstop\t\u0001"}})"},
        {"k", {{"a", "1"}, {"b", "2"}, {"a", "3"}}, R"(i18n:{"key":"k","vars":{"a":"3","b":"2"}})"},
        {"k", {{"a", "x"}, {"_", "y"}, {"Z", "z"}}, R"(i18n:{"key":"k","vars":{"Z":"z","_":"y","a":"x"}})"},
        {"k", {{"app", "Caf\u00E9 / \u0645"}}, "i18n:{\"key\":\"k\",\"vars\":{\"app\":\"Caf\u00E9 / \u0645\"}}"},
        {"key \"q\"", {}, R"(i18n:{"key":"key \"q\"","vars":{}})"},
    };
    for (const auto& c : cases) {
        std::string made = make_i18n_error(c.key, c.vars);
        EXPECT_EQ(made, c.expected);
        // The page reads the object back.
        auto object = Json::parse(made.substr(5));
        EXPECT_EQ(object["key"], c.key);
    }
}

TEST(Messages, TranslateUsesTheEnglishCatalogue) {
    EXPECT_EQ(commands::translate("tray.show"), "Show Pastorium");
    EXPECT_EQ(commands::translate("no.such.key"), "no.such.key");
    EXPECT_EQ(commands::translate(""), "");
    EXPECT_EQ(commands::translate("TRAY.SHOW"), "TRAY.SHOW");
}

// The program runs on Linux: a key's ".linux" text wins, as on the page.
TEST(Messages, TranslateTakesTheLinuxText) {
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        // A platform-variant key named by its macOS form, as the native side raises it.
        {"error.autostart.blockedByUser.mac",
         "Your desktop has this switched off for Pastorium and only you can switch it back on: open your desktop's "
         "settings for apps and allow Pastorium to run in the background. An app is not allowed to undo that choice "
         "on your behalf."},
        {"key.super.windows", "Super"},
        {"key.super", "Super"},
        // A bare key whose text names macOS.
        {"error.copy.macImage", "Could not put the image on the clipboard. Try again in a moment."},
        {"settings.autostart.note", "Pastorium starts hidden, with its icon in the panel's system tray."},
        // No Linux text: the key's own.
        {"tray.quit", "Quit"},
        {"pause.resume", "Resume now"},
        // The Linux key itself, and names that only look like variants.
        {"key.super.linux", "Super"},
        {".mac", ".mac"},
        {"no.such.mac", "no.such.mac"},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::translate(c.key), c.expected) << c.key;
}

}  // namespace
}  // namespace pastorium::app_test
