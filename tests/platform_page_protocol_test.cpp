/*
 * Tests PageProtocol, the bridge between the program's web page and its command handlers. It
 * covers who may call, how calls are checked for text lost in conversion, how replies are framed
 * and sent back once, and how events are held until the page listens. The Bridge helper records
 * each command the handler is asked to run, each event script sent to the page and each framed
 * reply, and it keeps the last reply callback so a test can answer later. Other tests cover the
 * reply and event script builders, the splitting of long replies within a size budget, the reload
 * limiter and the text for an unknown command.
 */
#include <gtest/gtest.h>

#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "platform/page_protocol.h"

namespace pastorium::platform {
namespace {

using Json = nlohmann::json;

// A protocol whose handler and page are recorded.
struct Bridge {
    // Names of the commands the handler was given, in order.
    std::vector<std::string> handled;
    // Event scripts the protocol ran on the page, in order.
    std::vector<std::string> scripts;
    // Framed replies sent back through receive's callback, for refusals as well as for answers
    // given through pending.
    std::vector<std::string> replies;
    // The reply callback from the latest handled call, kept so a test can answer after receive has
    // returned.
    PageReply pending;
    PageProtocol protocol{[this](const std::string& name, std::string_view, AppHandlePtr, PageReply reply) {
                              handled.push_back(name);
                              pending = std::move(reply);
                          },
                          [this](const std::string& script) { scripts.push_back(script); }};

    // Passes a null app handle; the handler above ignores that parameter.
    void call(PageMessage message) {
        protocol.receive(message, nullptr, [this](std::string framed) { replies.push_back(std::move(framed)); });
    }
};

// Builds a call that passes every check: the main window's label, the given page address, an
// object message with a name, and an id.
PageMessage from_page(std::string name, std::string uri = "pastorium://localhost/index.html") {
    PageMessage message;
    message.window_label = std::string(kMainWindowLabel);
    message.page_uri = std::move(uri);
    message.is_object = true;
    message.name = std::move(name);
    message.call_id = "call.1";
    return message;
}

// A call is accepted only from the main window's label with a page on the pastorium scheme, the
// exact host localhost and a path. A longer or lookalike host, a missing path, another scheme, an
// empty address or another window gets one error reply, and the handler never runs.
TEST(PageProtocol, CallsFromAnywhereButTheProgramsPageInItsWindowAreRefused) {
    struct Case {
        std::string label, uri;
    };
    const std::vector<Case> refused = {
        {"main", "https://example.com/"},
        {"main", "pastorium://localhost.example.com/index.html"},
        {"main", "pastorium://localhostx/"},
        {"main", "pastorium://localhost"},
        {"main", "about:blank"},
        {"main", ""},
        {"main", "http://localhost/index.html"},
        {"other", "pastorium://localhost/index.html"},
        {"", "pastorium://localhost/index.html"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label + " " + c.uri);
        Bridge bridge;
        // An event is queued before the refused call so the test can show that a refusal does not
        // release it.
        bridge.protocol.send_event(event_script("pause", 0));
        auto message = from_page("counts", c.uri);
        message.window_label = c.label;
        bridge.call(message);
        EXPECT_TRUE(bridge.handled.empty());
        ASSERT_EQ(bridge.replies.size(), 1u);
        EXPECT_EQ(Json::parse(bridge.replies[0]),
                  Json({{"err", "command calls are only accepted from the program's own page"}}));
        // A refused caller is not the page listening: held events stay held.
        EXPECT_TRUE(bridge.scripts.empty());
    }
    Bridge bridge;
    bridge.call(from_page("counts", "pastorium://localhost/"));
    EXPECT_EQ(bridge.handled, std::vector<std::string>{"counts"});
}

// The web view reads a string as UTF-8 through the engine, whose conversion stops at a
// lone surrogate: "app_version\uDC00" arrives as "app_version", 12 code units long.
TEST(PageProtocol, ATextCutShorterThanThePageCountedItIsRefusedNeverRun) {
    struct Case {
        std::string what, text;
        std::size_t page_length;
        bool whole;
    };
    // page_length is the UTF-16 length the page counted, and a call runs only when the received
    // text has that many UTF-16 units. For example, the emoji plus x is two units for the pair and
    // one for x, 3 in all, so 2 is refused; an embedded NUL counts as one unit like any other.
    const std::vector<Case> cases = {
        {"cut at a lone surrogate", "app_version", 12, false},
        {"cut to nothing", "", 1, false},
        {"ASCII", "app_version", 11, true},
        {"a NUL inside", std::string("counts\0x", 8), 8, true},
        {"two-byte and three-byte characters", "caf\u00e9 \u20ac", 6, true},
        {"a character beyond the BMP, a pair to the page", "\U0001F600x", 3, true},
        {"the pair counted as one", "\U0001F600x", 2, false},
    };
    // Each case is tried once as the command name and once as the arguments text, each in its own
    // Bridge, and each refusal names the field that was cut.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bridge as_name;
        auto message = from_page(c.text);
        message.name_code_units = c.page_length;
        as_name.call(message);
        Bridge as_arguments;
        message = from_page("counts");
        message.arguments_json = c.text;
        message.arguments_code_units = c.page_length;
        as_arguments.call(message);
        if (c.whole) {
            EXPECT_EQ(as_name.handled, std::vector<std::string>{c.text});
            EXPECT_EQ(as_arguments.handled, std::vector<std::string>{"counts"});
            continue;
        }
        EXPECT_TRUE(as_name.handled.empty());
        EXPECT_TRUE(as_arguments.handled.empty());
        ASSERT_EQ(as_name.replies.size(), 1u);
        ASSERT_EQ(as_arguments.replies.size(), 1u);
        EXPECT_EQ(Json::parse(as_name.replies[0]), Json({{"err", kNameNotUnicodeText}}));
        EXPECT_EQ(Json::parse(as_arguments.replies[0]), Json({{"err", kArgumentsNotUnicodeText}}));
    }
}

// may_reload allows at most two reloads in any minute. At 60s the reload at 0 has left the minute,
// so 0, 30 and 60 pass; at 89 both 30 and 60 are still within it, so it is refused.
TEST(WebProcessEnds, TheThirdEndWithinAMinuteGivesUp) {
    using namespace std::chrono_literals;
    const WebProcessEnds::Clock::time_point start{};
    WebProcessEnds spread;
    EXPECT_TRUE(spread.may_reload(start));
    EXPECT_TRUE(spread.may_reload(start + 30s));
    EXPECT_TRUE(spread.may_reload(start + 60s));  // the first has left the minute
    EXPECT_FALSE(spread.may_reload(start + 89s));

    WebProcessEnds burst;
    EXPECT_TRUE(burst.may_reload(start));
    EXPECT_TRUE(burst.may_reload(start + 1s));
    EXPECT_FALSE(burst.may_reload(start + 2s));
}

// The kept callback frames its value under ok or err and sends it once; a second answer to the
// same call is dropped.
TEST(PageProtocol, RepliesAreFramedAndGoBackOnce) {
    Bridge bridge;
    bridge.call(from_page("list_items"));
    ASSERT_TRUE(bridge.pending);
    bridge.pending(true, R"([{"id":1}])");
    bridge.pending(false, R"("late")");
    ASSERT_EQ(bridge.replies.size(), 1u);
    EXPECT_EQ(bridge.replies[0], R"({"ok":[{"id":1}]})");

    bridge.call(from_page("get_text"));
    bridge.pending(false, R"("no such item")");
    EXPECT_EQ(bridge.replies.back(), R"({"err":"no such item"})");

    // frame_reply puts the JSON text as given under ok or err, so null gives {"ok":null}.
    EXPECT_EQ(frame_reply(true, "null"), R"({"ok":null})");
}

// A message that is not an object, or that names no command, gets an error in its own words and
// never reaches the handler.
TEST(PageProtocol, MessagesThatAreNoCallAreRefusedInTheirOwnWords) {
    struct Case {
        PageMessage message;
        std::string text;
    };
    auto not_object = from_page("counts");
    not_object.is_object = false;
    auto unnamed = from_page("counts");
    unnamed.name.reset();
    const std::vector<Case> cases = {
        {not_object, "a command call must be an object {cmd, args}"},
        {unnamed, "a command call must name its command in cmd"},
    };
    for (const auto& c : cases) {
        Bridge bridge;
        bridge.call(c.message);
        EXPECT_TRUE(bridge.handled.empty());
        ASSERT_EQ(bridge.replies.size(), 1u);
        EXPECT_EQ(Json::parse(bridge.replies[0]), Json({{"err", c.text}}));
    }
}

// send_event queues scripts until the page's first call, then runs them in order, and later events
// go straight through. page_loading marks the page as not listening again, so events during a
// reload wait for the new document's first call.
TEST(PageProtocol, EventsWaitForThePagesFirstCallAndArriveInOrder) {
    Bridge bridge;
    bridge.protocol.send_event("first");
    bridge.protocol.send_event("second");
    bridge.protocol.send_event("third");
    EXPECT_TRUE(bridge.scripts.empty());

    bridge.call(from_page("get_pause"));
    EXPECT_EQ(bridge.scripts, (std::vector<std::string>{"first", "second", "third"}));
    bridge.protocol.send_event("fourth");
    EXPECT_EQ(bridge.scripts.back(), "fourth");

    // A reload has no listeners until the new document calls.
    bridge.protocol.page_loading();
    bridge.protocol.send_event("fifth");
    EXPECT_EQ(bridge.scripts.size(), 4u);
    bridge.call(from_page("get_pause"));
    EXPECT_EQ(bridge.scripts.back(), "fifth");
}

// page_stopped drops what was held and every event sent while stopped; only events sent after the
// next page_loading are held for the next call.
TEST(PageProtocol, EventsWhileThePageIsStoppedAreDroppedAndTheNextLoadGetsOnlyLaterOnes) {
    Bridge bridge;
    bridge.call(from_page("get_pause"));
    bridge.protocol.send_event("listened");
    // The web process ends: held for the reload that does not come.
    bridge.protocol.page_loading();
    bridge.protocol.send_event("held for a reload");
    bridge.protocol.page_stopped();
    bridge.protocol.send_event("while stopped");
    EXPECT_EQ(bridge.scripts, (std::vector<std::string>{"listened"}));

    bridge.protocol.page_loading();
    bridge.protocol.send_event("after the new load began");
    bridge.call(from_page("get_pause"));
    EXPECT_EQ(bridge.scripts, (std::vector<std::string>{"listened", "after the new load began"}));
}

// Between hold_calls and release_calls, calls wait, including one that will be refused, and events
// reach the page neither. Releasing runs the waiting calls in arrival order: the handler sees
// get_pause then list_items, the refused call gets its error, and the held event reaches the page.
TEST(PageProtocol, CallsBeforeTheProgramIsReadyWaitAndGoInTheOrderTheyCame) {
    Bridge bridge;
    bridge.protocol.hold_calls();
    bridge.call(from_page("get_pause"));
    auto refused = from_page("counts", "https://example.com/");
    bridge.call(refused);
    bridge.call(from_page("list_items"));
    // Set-up emits before the page could listen; nothing reaches the page yet.
    bridge.protocol.send_event("summon-failed");
    EXPECT_TRUE(bridge.handled.empty());
    EXPECT_TRUE(bridge.replies.empty());
    EXPECT_TRUE(bridge.scripts.empty());

    bridge.protocol.release_calls();
    EXPECT_EQ(bridge.handled, (std::vector<std::string>{"get_pause", "list_items"}));
    // Only the refusal replies, because the handler in Bridge keeps its reply callbacks
    // unanswered.
    ASSERT_EQ(bridge.replies.size(), 1u);
    EXPECT_EQ(Json::parse(bridge.replies[0])["err"], "command calls are only accepted from the program's own page");
    EXPECT_EQ(bridge.scripts, (std::vector<std::string>{"summon-failed"}));

    // Once released, calls go straight through.
    bridge.call(from_page("get_summon_shortcut"));
    EXPECT_EQ(bridge.handled.back(), "get_summon_shortcut");
}

// The hold is capped at kMaxHeldEvents and keeps the oldest; events past the cap are dropped, so
// the page gets 0 through kMaxHeldEvents - 1.
TEST(PageProtocol, AtMostSixtyFourEventsAreHeld) {
    Bridge bridge;
    for (std::size_t i = 0; i < PageProtocol::kMaxHeldEvents + 10; ++i) bridge.protocol.send_event(std::to_string(i));
    bridge.call(from_page("get_pause"));
    ASSERT_EQ(bridge.scripts.size(), PageProtocol::kMaxHeldEvents);
    EXPECT_EQ(bridge.scripts.front(), "0");
    EXPECT_EQ(bridge.scripts.back(), std::to_string(PageProtocol::kMaxHeldEvents - 1));
}

// A call with no id cannot be answered, so it is neither run nor replied to.
TEST(PageProtocol, ACallWithoutAnIdIsDroppedUnrun) {
    Bridge bridge;
    auto message = from_page("clear_category");
    message.call_id.reset();
    bridge.call(message);
    EXPECT_TRUE(bridge.handled.empty());
    EXPECT_TRUE(bridge.replies.empty());
}

// The answer, read back as the page's engine reads it, is the framed answer with the call's id.
TEST(PageProtocol, AnswersTravelAsOneJsonObjectForThePagesResolver) {
    const std::string prefix = "window.__pastorium_reply(";
    EXPECT_EQ(reply_script("k3.1", R"({"ok":[1,2]})"), R"(window.__pastorium_reply({"id":"k3.1","ok":[1,2]});)");
    struct Case {
        std::string id;
        Json framed;
    };
    // The cases put quotes, a backslash, script-closing text, line and paragraph separators, a NUL
    // and an id built to end the call early into the reply. Parsing the argument back must give
    // the same object plus the id, so none of them can break out of the JSON.
    const std::vector<Case> cases = {
        {"k3.7", {{"ok", Json::array({{{"id", 1}, {"preview", "a \"quoted\" \\ text"}}})}}},
        {"k3.8", {{"err", "no such item"}}},
        {"\"});alert(1);//", {{"ok", "</script>\u2028\u2029 \u0000 \u00e9\U0001F600 });alert(1);//"}}},
        {"k3.9", {{"ok", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framed.dump());
        // Rebuilds the framed text from the case's single key and that key's value dumped as JSON.
        const std::string framed = frame_reply(c.framed.contains("ok"), c.framed.begin().value().dump());
        const std::string script = reply_script(c.id, framed);
        ASSERT_TRUE(script.starts_with(prefix));
        ASSERT_TRUE(script.ends_with(");"));
        // Strips the prefix and the closing ); to leave only the JSON argument.
        auto argument = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
        Json expected = c.framed;
        expected["id"] = c.id;
        EXPECT_EQ(argument, expected);
    }
}

// What WebKit's message carries of a script: a byte a character when all are Latin-1, else two
// a UTF-16 unit.
std::size_t webkit_script_bytes(const std::string& script) {
    // Counts UTF-16 units through ICU, and one unit above 0xFF makes every unit cost two bytes.
    // For example, text of 7000 a's, one Arabic letter and 3000 b's counts as 20002 bytes rather
    // than 10001.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(script);
    for (int32_t i = 0; i < text.length(); ++i)
        if (text[i] > 0xFF) return 2 * static_cast<std::size_t>(text.length());
    return static_cast<std::size_t>(text.length());
}

// Appends whole pieces until the text reaches at least bytes, so it may overshoot by up to one
// piece less a byte.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

// A long answer goes in parts that each stay within WebKit's in-message size, whatever its text
// holds; put together in order they are the framed answer.
TEST(PageProtocol, LongAnswersTravelInPartsWithinTheMessageSize) {
    Json rows = Json::array();
    for (int i = 0; i < 100; ++i)
        rows.push_back({{"id", i}, {"category", "text"}, {"preview", "copy \"" + std::to_string(i) + "\" \\ lorem"}});
    struct Case {
        std::string name;
        Json reply;
    };
    // Each kind of text changes how many bytes a unit costs or how much escaping grows it, so each
    // part's script must be measured as a whole to stay within the budget.
    const std::vector<Case> cases = {
        {"rows with quotes", rows},
        {"Latin-1", repeated("caf\u00e9 \u00e0 la cr\u00e8me ", 9000)},
        {"Arabic", repeated("\u0646\u0635 \u0639\u0631\u0628\u064a ", 9000)},
        {"emoji", repeated("\U0001F600\U0001F4CB ", 9000)},
        {"ASCII then one wide character late", repeated("a", 7000) + "\u0639" + repeated("b", 3000)},
        {"control characters", repeated("\x01\t\n", 6000)},
        {"just within 64 KiB", repeated("x", 64 * 1024 - 100)},
    };
    const std::string prefix = "window.__pastorium_reply_part(";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string framed = frame_reply(true, c.reply.dump());
        const auto scripts = reply_scripts("k3.12", framed);
        // Every case is larger than the budget, so it must split into more than one part.
        ASSERT_GT(scripts.size(), 1u);
        std::string joined;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            const std::string& script = scripts[i];
            EXPECT_LE(webkit_script_bytes(script), kReplyScriptBudget) << "part " << i;
            ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(");")) << script.substr(0, 80);
            auto argument = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
            EXPECT_EQ(argument["id"], "k3.12");
            // Only the last part carries an end key, and joining the parts' text in order must
            // give back the framed reply exactly.
            EXPECT_EQ(argument.contains("end"), i + 1 == scripts.size());
            joined += argument["part"].get<std::string>();
        }
        EXPECT_EQ(joined, framed);
    }
}

TEST(PageProtocol, ShortAndVeryLongAnswersTravelWhole) {
    const std::string id = "k3.5";
    // frame is the size of the whole script for an empty ok string, so the budget minus frame is
    // the longest ASCII text that fits in one script.
    const std::size_t frame = reply_script(id, R"({"ok":""})").size();
    struct Case {
        std::string name;
        std::string text;
        std::size_t scripts;
    };
    // One byte past that makes two scripts. Once a wide character is present every unit costs two
    // bytes, so the limit halves. A reply of kMostPartedReply characters goes as a single script
    // again rather than in parts.
    const std::vector<Case> cases = {
        {"short", "hello", 1},
        {"ASCII at the budget", repeated("x", kReplyScriptBudget - frame), 1},
        {"ASCII one byte over", repeated("x", kReplyScriptBudget - frame + 1), 2},
        // Two bytes a unit once one character is past Latin-1.
        {"wide at half the budget", "\u0639" + repeated("x", kReplyScriptBudget / 2 - frame - 1), 1},
        {"wide one unit over", "\u0639" + repeated("x", kReplyScriptBudget / 2 - frame), 2},
        {"past 64 KiB", repeated("x", kMostPartedReply), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string framed = frame_reply(true, Json(c.text).dump());
        const auto scripts = reply_scripts(id, framed);
        EXPECT_EQ(scripts.size(), c.scripts);
        if (scripts.size() == 1) {
            EXPECT_EQ(scripts[0], reply_script(id, framed));
        }
    }
}

// event_script calls the page's handler only if it exists, and writes the name and the value as
// JSON literals; this pins the exact output, escaped quote included.
TEST(PageProtocol, EventValuesTravelAsJsonLiterals) {
    EXPECT_EQ(event_script("new-item", "text"),
              R"(window.__pastorium_event && window.__pastorium_event("new-item", "text");)");
    // Nothing the payload holds can end the string or the script.
    EXPECT_EQ(event_script("x\");alert(1);//", Json{{"a", "</script>\u2028"}}),
              R"(window.__pastorium_event && window.__pastorium_event("x\");alert(1);//", {"a":"</script>\u2028"});)");
}

// command_not_found_text keeps the first 64 characters of the name, counted as code points, and
// adds an ellipsis only when something was cut. So 64 é stay whole and 65 lose one; after 63 a's
// the first emoji makes 64 and the second is cut. A NUL is echoed as one character, and even a
// 30-million-character name gives the same short text.
TEST(PageProtocol, TheUnknownNameIsEchoedCutToSixtyFourCharacters) {
    const std::string e_acute = "\u00e9";
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        std::string name, shown;
    };
    const std::vector<Case> cases = {
        {"no_such", "no_such"},
        {"", ""},
        {std::string("counts\0x", 8), std::string("counts\0x", 8)},
        {repeat("a", 64), repeat("a", 64)},
        {repeat("a", 65), repeat("a", 64) + "\u2026"},
        {std::string(30'000'000, 'a'), repeat("a", 64) + "\u2026"},
        {repeat(e_acute, 64), repeat(e_acute, 64)},
        {repeat(e_acute, 65), repeat(e_acute, 64) + "\u2026"},
        {repeat("a", 63) + "\U0001F600\U0001F600", repeat("a", 63) + "\U0001F600\u2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_not_found_text(c.name), "Command " + c.shown + " not found") << c.name.substr(0, 80);
    }
}

}  // namespace
}  // namespace pastorium::platform
