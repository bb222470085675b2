#pragma once
// Reads the CLIPBOARD selection over an X connection of its own, on the
// calling thread, with a window of its own for each transfer. An INCR
// transfer's chunks are appended into one buffer reserved from the owner's
// size hint, and the buffer is handed over, not copied. A transfer that makes
// no progress (no answer, no new chunk) for the limit is given up; one that
// keeps making progress is not.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "common/result.h"

namespace pastorium::platform::linux_shell {

// What a target's reply must be: one of the types, in the format (8, 16 or 32).
struct ReplyKind {
    std::vector<std::string> types;
    int format = 8;
};

template <class Bytes>
struct ReadReply {
    std::string type;  // the reply's type, one of the kind's
    Bytes bytes;       // as the owner sent them; 32-bit items in the host's order
};

class X11SelectionReader {
public:
    // Connects to the named display (the environment's when empty); a failed
    // connection makes every read fail.
    explicit X11SelectionReader(std::chrono::milliseconds no_progress_limit, const std::string& display_name = {});
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The targets the owner offers (ATOM, format 32), by name.
    Result<std::vector<std::string>> targets();

    // One target's reply; a reply of another type or format, a refusal, an
    // owner that stops making progress or a lost connection is an error.
    // Bytes is std::string or std::vector<std::uint8_t>.
    template <class Bytes>
    Result<ReadReply<Bytes>> read(std::string_view target, const ReplyKind& kind);

    struct Connection;

private:
    std::chrono::milliseconds no_progress_limit_;
    // One transfer at a time on the connection; none when it could not be made.
    Guarded<std::unique_ptr<Connection>> connection_;
};

}  // namespace pastorium::platform::linux_shell
