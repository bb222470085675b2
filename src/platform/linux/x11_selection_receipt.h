#pragma once
// The receiving of one selection reply, without X: the owner's answer, then
// either the whole reply or its INCR chunks up to the empty one that ends
// them. Only a reply that came whole, or whose chunks ended with the empty
// one, is ever handed out. A read ends without a reply when the owner refuses,
// answers a type or format not asked for, sends chunks of more than one type
// (bytes that would be read two ways), sends more than the kind allows,
// writes a new value over one not yet taken, changes or goes away, makes no
// progress for the stall limit, or is not done within the total limit however
// it progresses. The owner's size hint reserves no more than a bounded amount;
// past that it only caps how far the buffer grows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pastorium::platform::linux_shell {

struct ReadLimits {
    std::chrono::milliseconds no_progress{std::chrono::seconds(5)};  // without an answer or a new chunk
    std::chrono::milliseconds total{std::chrono::seconds(60)};       // from the request, whatever the progress
};

// What a reply must be: one of the types (atoms), in the format (8, 16 or 32),
// at most max_bytes long (0: no bound).
struct ExpectedReply {
    std::vector<std::uint32_t> types;
    int format = 8;
    std::size_t max_bytes = 0;
};

// The reply property as read (and deleted) from the requestor's window; the
// type 0 (None) when there was no such property. 32-bit items in the host's order.
struct ReceivedProperty {
    std::uint32_t type = 0;
    int format = 0;
    std::span<const std::uint8_t> bytes;
};

// Whether the reply property got a new value before the request that took it
// (GetProperty with delete, numbered `take_request`) was carried out, from the
// sequence numbers of the new-value events not yet handled. An event carries
// the number of the last request of ours the server had begun, so a value an
// owner wrote after our take (an honest next chunk, which may well reach us
// in the same read as the reply) carries the take's number or a later one;
// only an earlier number means a value was written over one not yet taken.
// The numbers wrap, as XCB's 32-bit ones do.
bool written_before_taken(std::uint32_t take_request, std::span<const std::uint32_t> new_value_events);

// How much of an owner's size hint is reserved before any chunk came.
inline constexpr std::size_t kHintReserveBound = 1024 * 1024;

template <class Bytes>
class SelectionReceipt {
public:
    using Clock = std::chrono::steady_clock;

    enum class State { awaiting_answer, receiving_chunks, received, failed };
    enum class Failure {
        none,
        refused,        // the owner said no
        wrong_kind,     // a type or format not asked for: see unexpected_type/format
        type_changed,   // a chunk in another type than the first: see unexpected_type
        empty,          // an INCR transfer that ended before any chunk said its type
        too_large,      // more than the kind's max_bytes
        overwritten,    // a new value came before the last was taken, so bytes were lost
        stalled,        // no progress for the stall limit
        too_long,       // not done within the total limit
        owner_changed,  // another client took the selection
        owner_gone,     // the owner's window or client went away
    };

    // `incr_type`: the INCR atom. The read was asked for at `now`.
    SelectionReceipt(ExpectedReply expected, std::uint32_t incr_type, ReadLimits limits, Clock::time_point now);

    // The owner's answer: the property its notice names, or none when it refused.
    void answer(std::optional<ReceivedProperty> property, Clock::time_point now);
    // A new value of the property while chunks come, as read.
    void chunk(const ReceivedProperty& property, Clock::time_point now);
    // The property got a new value before the one just read was taken (the
    // owner did not wait for its deletion): what we read is not what was sent.
    void overwritten();
    void owner_changed();
    void owner_gone();
    // Ends the read when a limit has passed.
    void check(Clock::time_point now);
    // When check should run next.
    Clock::time_point deadline() const;

    State state() const { return state_; }
    bool ended() const { return state_ == State::received || state_ == State::failed; }
    Failure failure() const { return failure_; }
    std::uint32_t unexpected_type() const { return unexpected_type_; }
    // The type of the bytes taken so far (0 before any).
    std::uint32_t first_type() const { return type_index_ ? expected_.types[*type_index_] : 0; }
    int unexpected_format() const { return unexpected_format_; }
    // Once received: which of the expected types the reply came as.
    std::size_t type_index() const { return type_index_.value_or(0); }
    const Bytes& bytes() const { return bytes_; }
    // Once received: the reply, handed over.
    Bytes take_bytes() { return std::move(bytes_); }

private:
    void fail(Failure why);
    // Checks the kind and appends; false (and failed) when it is not wanted.
    bool take(const ReceivedProperty& property);
    void make_room(std::size_t more);

    ExpectedReply expected_;
    std::uint32_t incr_type_;
    ReadLimits limits_;
    Clock::time_point started_;
    Clock::time_point last_progress_;
    State state_ = State::awaiting_answer;
    Failure failure_ = Failure::none;
    std::uint32_t unexpected_type_ = 0;
    int unexpected_format_ = 0;
    std::optional<std::size_t> type_index_;  // set by the first bytes taken
    std::size_t size_hint_ = 0;
    Bytes bytes_;
};

}  // namespace pastorium::platform::linux_shell
