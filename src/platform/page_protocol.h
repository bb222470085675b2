#pragma once
// The page's side of the bridge, apart from any web engine: which page may
// call, how a call is answered, how events reach the page. The shell only
// carries the bytes between this and its web view.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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
    // `args` as JSON text: the text itself when the page sent a string (its
    // bridge does), else the value written as JSON; empty when missing or null.
    std::string arguments_json;
};

// What the page's promise receives: {"ok":<json>} or {"err":<json>}.
std::string frame_reply(bool ok, std::string_view json);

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
    // `reply` gets the framed answer exactly once.
    void receive(const PageMessage& message, AppHandlePtr app, FramedReply reply);

    // Runs the event's script now when the page listens, else holds it (at
    // most kMaxHeldEvents) for the page's first call.
    void send_event(std::string script);

    // A new document starts loading: it has no listeners until it calls.
    void page_loading();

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
    bool called_before_ = false;
    std::vector<std::string> held_events_;
    bool calls_held_ = false;
    std::vector<HeldCall> held_calls_;
};

}  // namespace pastorium::platform
