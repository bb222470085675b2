#pragma once
// The page's side of the bridge, apart from any web engine: which page may
// call, how a call is answered, how events reach the page. The shell only
// carries the bytes between this and its web view.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/guarded.h"
#include "platform/app_handle.h"

namespace pastorium::platform {

// The program's origin: the page and its files are served under it.
inline constexpr std::string_view kPageScheme = "pastorium";
inline constexpr std::string_view kPageOrigin = "pastorium://localhost";

// True for an address under the program's own origin.
bool on_page_origin(std::string_view uri);

// The rejection for a name that is no command. The name comes from the page,
// so a long one is cut to 64 characters and an ellipsis.
std::string command_not_found_text(std::string_view name);

// Answers a page's command: ok with compact JSON, or a rejection (a JSON string).
using PageReply = std::function<void(bool ok, std::string json)>;
using PageCallHandler =
    std::function<void(const std::string& name, std::string_view arguments_json, AppHandlePtr app, PageReply reply)>;

// One message the page posted to the bridge, as the web view found it.
struct PageMessage {
    // The window whose view sent it, and the address that view shows.
    std::string window_label;
    std::string page_uri;
    bool is_object = false;
    // `cmd` when it is a string, whole: a NUL inside stays part of the name.
    std::optional<std::string> name;
    // `id` when it is a string: the page's own name for the call, which its
    // answer carries back. A call without one cannot be answered.
    std::optional<std::string> call_id;
    // `args` as JSON text: the text itself when the page sent a string (its
    // bridge does), else the value written as JSON; empty when missing or null.
    std::string arguments_json;
    // The page's own length, in UTF-16 code units, of `cmd` and of a string
    // `args`, when the view read them: the engine's UTF-8 conversion stops at a
    // lone surrogate, and a text that came out shorter is refused, never run cut.
    std::optional<std::size_t> name_code_units;
    std::optional<std::size_t> arguments_code_units;
};

// The refusals of a command name or an argument text that holds a lone
// surrogate, which UTF-8 cannot carry; the page's bridge uses the same words.
inline constexpr std::string_view kNameNotUnicodeText =
    "the command name holds a lone surrogate, which is not Unicode text";
inline constexpr std::string_view kArgumentsNotUnicodeText =
    "the arguments hold a lone surrogate, which is not Unicode text";

// How many UTF-16 code units the UTF-8 text is.
std::size_t utf16_length(std::string_view utf8);

// How many times, and within how long, the page's web process may end before
// the program stops loading the page again: a process that dies at every load
// would otherwise be restarted for ever. The window then shows why in its place,
// with a button that loads the page again; the count starts afresh from there.
class WebProcessEnds {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxEnds = 3;
    static constexpr std::chrono::seconds kWithin{60};

    // Counts one end at `now`; false when it makes kMaxEnds within kWithin.
    bool may_reload(Clock::time_point now);

private:
    std::deque<Clock::time_point> ends_;
};

// What the window shows in the page's place once it stops loading it: a line saying
// that the history view stopped and the button that loads it again. English at start,
// then the page's own words (set_tray_labels) with its direction, none until it says.
struct StoppedPageTexts {
    std::string line;
    std::string reload;
    std::optional<bool> right_to_left;
};

// The texts for the run, in the state registry.
struct StoppedPageLabels {
    Guarded<StoppedPageTexts> texts;
};

// What the page's promise receives: {"ok":<json>} or {"err":<json>}.
std::string frame_reply(bool ok, std::string_view json);

// The script that hands a framed answer, JSON text as frame_reply makes it, to
// the page's resolver for the call the page named `call_id`: one JSON object,
// the id first, which the page's engine reads with its JSON parser. No script
// value of the program's ever reaches the engine.
std::string reply_script(std::string_view call_id, std::string_view framed);

// WebKit carries a message of more than 4 KiB between its processes in a shared memory file made,
// mapped and unmapped for that one message on both sides, which costs far more than its bytes; a
// script of this size still travels in the message itself, with room for WebKit's own words.
inline constexpr std::size_t kReplyScriptBudget = 3840;
// Past this an answer's bytes cost more than the file: it goes whole.
inline constexpr std::size_t kMostPartedReply = 64 * 1024;

// The scripts that hand a framed answer to the page, in order: reply_script's one, or for an answer
// over the budget and up to kMostPartedReply, parts within the budget, each
// window.__pastorium_reply_part({"id":…,"part":"<the next piece of the framed text>"}), the last
// with "end":true.
std::vector<std::string> reply_scripts(std::string_view call_id, std::string_view framed);

// The script that hands one event to the page's listener. Both values travel
// as JSON literals, never as text pasted into the script.
std::string event_script(const std::string& event, const nlohmann::json& payload);

// One per web view; main thread only, except that a call's reply may come
// from any thread.
class PageProtocol {
public:
    using RunScript = std::function<void(const std::string& script)>;
    using FramedReply = std::function<void(std::string framed)>;

    PageProtocol(PageCallHandler handler, RunScript run_script);

    // Refuses a call from anywhere but the window "main" showing the program's
    // page and a call that is no {cmd, args}; hands the rest to the handler.
    // `reply` gets the framed answer exactly once. A call without an id is
    // dropped unrun: nothing could carry its answer back.
    void receive(const PageMessage& message, AppHandlePtr app, FramedReply reply);

    // Runs the event's script now when the page listens, else holds it (at
    // most kMaxHeldEvents) for the page's first call.
    void send_event(std::string script);

    // A new document starts loading: it has no listeners until it calls.
    void page_loading();

    // The page is gone and stays gone until the next load: events sent meanwhile,
    // and those held for it, are dropped; the next page asks for everything anew.
    void page_stopped();

    // Until `release_calls`, every call waits and is then received in the
    // order it came: the page may load before the program is set up.
    void hold_calls();
    void release_calls();

    static constexpr std::size_t kMaxHeldEvents = 64;

private:
    struct HeldCall {
        PageMessage message;
        AppHandlePtr app;
        FramedReply reply;
    };

    // The page subscribes before its first command, so a call means it listens.
    void page_called();

    PageCallHandler handler_;
    RunScript run_script_;
    bool page_listening_ = false;
    bool page_gone_ = false;
    bool called_before_ = false;
    std::vector<std::string> held_events_;
    bool calls_held_ = false;
    std::vector<HeldCall> held_calls_;
};

}  // namespace pastorium::platform
