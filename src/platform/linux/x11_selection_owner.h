#pragma once
// The program's own owner of the CLIPBOARD selection, on a window of its own
// and GDK's X connection, its events taken on the main loop. It answers
// TARGETS, TIMESTAMP, MULTIPLE and each served target; a reply larger than one
// request goes by INCR, per requestor, sharing the served bytes, and a
// requestor window holds one piece of ours at a time. A requestor whose window
// goes away, or that makes no progress for the stall limit, is dropped. One
// MULTIPLE request is answered for a bounded number of pairs, each target once.
// Requests are queued as they come and served a few milliseconds per turn of
// the main loop, so no stream of them holds the page, and no stream of other X
// events keeps them waiting. Main thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pastorium::platform::linux_shell {

// One reply: its X type name and bytes (8-bit items).
struct SelectionReply {
    std::string type;
    std::shared_ptr<const std::string> bytes;
};

// A target served and how its reply is made; none refuses the request. Asked
// for on the main thread whenever a request needs it, so it must be quick (the
// bytes are shared). The STRING and TEXT forms of a write that serves
// UTF8_STRING are the owner's own: it makes them from that text once, off the
// main thread, when first asked, whatever reply is given for them here.
struct ServedTarget {
    std::string target;
    std::function<std::optional<SelectionReply>()> reply;
};

class X11SelectionOwner {
public:
    // After GTK is up. `on_lost` runs when another client takes the selection.
    X11SelectionOwner(std::function<void()> on_lost, std::chrono::milliseconds stall_limit = std::chrono::seconds(5));
    ~X11SelectionOwner();
    X11SelectionOwner(const X11SelectionOwner&) = delete;
    X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;

    // Takes the selection to serve these targets; false when the server did
    // not make us the owner. Transfers under way go on with what they had;
    // requests still waiting for the last write's text forms are refused.
    bool take(std::vector<ServedTarget> targets);

    struct State;

private:
    // Shared so that a conversion finishing after the owner is gone finds nothing.
    std::shared_ptr<State> state_;
};

}  // namespace pastorium::platform::linux_shell
