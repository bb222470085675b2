#pragma once
// The program's own owner of the CLIPBOARD selection, on a window of its own
// and GDK's X connection, its events taken on the main loop. It answers
// TARGETS, TIMESTAMP, MULTIPLE and each served target; a reply larger than one
// request goes by INCR, per requestor, sharing the served bytes. A requestor
// whose window goes away, or that makes no progress for the stall limit, is
// dropped. Main thread only.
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

// A target served and how its reply is made; none refuses the request. Made
// on the main thread when asked, and kept by whoever makes it once.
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
    // not make us the owner. Transfers under way go on with what they had.
    bool take(std::vector<ServedTarget> targets);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace pastorium::platform::linux_shell
