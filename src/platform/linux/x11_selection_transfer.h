#pragma once
// The incremental (INCR) sending of a selection reply, without X: how large a
// piece goes at once, which piece goes next to which requestor, and when a
// requestor is given up. Every transfer shares the served bytes; none holds a
// copy, so a requestor that never reads costs a few words until it is dropped.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pastorium::platform::linux_shell {

// The largest reply written as one property, from the server's request limits
// in 4-byte units (the extended one is 0 when the server has none). Kept to
// 256 KiB so a requestor that stops reading holds at most that on the server.
std::size_t selection_chunk_bytes(long extended_max_request_units, long max_request_units);

// One transfer is one property on one requestor window.
struct IncrKey {
    unsigned long window = 0;
    unsigned long property = 0;
    auto operator<=>(const IncrKey&) const = default;
};

// What to write on the requestor's property after it deleted the last one.
struct IncrStep {
    enum class Kind { nothing, chunk, end };
    Kind kind = Kind::nothing;
    unsigned long type = 0;
    std::string_view bytes;  // a chunk: valid while the transfer lives
};

class IncrTransfers {
public:
    using Clock = std::chrono::steady_clock;

    IncrTransfers(std::size_t chunk_bytes, Clock::duration stall_limit);

    // A new transfer, after the INCR header went out; one already on the same
    // window and property is replaced.
    void start(IncrKey key, unsigned long type, std::shared_ptr<const std::string> bytes, Clock::time_point now);
    // The requestor deleted the property: the next chunk, then the empty end
    // after which the transfer is gone. An unknown transfer gets nothing.
    IncrStep next(IncrKey key, Clock::time_point now);
    // The requestor window is gone: all its transfers end.
    void drop_window(unsigned long window);
    // Transfers with no progress for the stall limit end; answers the windows
    // left with none, in order.
    std::vector<unsigned long> drop_stalled(Clock::time_point now);

    bool watches(unsigned long window) const;
    std::size_t size() const { return transfers_.size(); }

private:
    struct Transfer {
        unsigned long type = 0;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
        Clock::time_point last_progress;
    };
    std::size_t chunk_bytes_;
    Clock::duration stall_limit_;
    std::map<IncrKey, Transfer> transfers_;
};

}  // namespace pastorium::platform::linux_shell
