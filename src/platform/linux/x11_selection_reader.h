#pragma once
// Reads the CLIPBOARD selection over an X connection of its own, on the
// calling thread, with a window of its own for each transfer; the receiving
// itself is a SelectionReceipt. A read ends, with nothing, when the selection
// changes owner (XFixes tells this connection), when the owner makes no
// progress for the stall limit, or when it is not done within the total limit.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "common/result.h"
#include "platform/linux/x11_selection_receipt.h"

namespace pastorium::platform::linux_shell {

// What a target's reply must be: one of the types, in the format (8, 16 or
// 32), at most max_bytes long (0: no bound).
struct ReplyKind {
    std::vector<std::string> types;
    int format = 8;
    std::size_t max_bytes = 0;
};

template <class Bytes>
struct ReadReply {
    std::string type;  // the reply's type, one of the kind's
    Bytes bytes;       // as the owner sent them; 32-bit items in the host's order
};

// The targets one owner offered, each once, in the order offered. `owner`
// tells this owner from the ones after it.
struct TargetOffer {
    std::uint64_t owner = 0;
    std::vector<std::string> targets;
};

// At most this many targets are read from an offer, and a target whose name
// is longer than this is left out: no target the program reads is near either.
inline constexpr std::size_t kMostTargets = 16384;
inline constexpr std::size_t kLongestTargetName = 256;

class X11SelectionReader {
public:
    // Connects to the named display (the environment's when empty); a failed
    // connection makes every read fail.
    explicit X11SelectionReader(ReadLimits limits, const std::string& display_name = {});
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The targets the owner offers (ATOM, format 32), by name.
    Result<TargetOffer> targets();

    // One target's reply; a reply of another type or format, a refusal, an
    // owner that changes, stops making progress or takes too long, or a lost
    // connection is an error. With `owner` (an offer's), the read fails at
    // once when the selection has changed owner since that offer.
    // Bytes is std::string or std::vector<std::uint8_t>.
    template <class Bytes>
    Result<ReadReply<Bytes>> read(std::string_view target, const ReplyKind& kind,
                                  std::optional<std::uint64_t> owner = std::nullopt);

    struct Connection;

private:
    ReadLimits limits_;
    // One transfer at a time on the connection; none when it could not be made.
    Guarded<std::unique_ptr<Connection>> connection_;
};

}  // namespace pastorium::platform::linux_shell
