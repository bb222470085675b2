#pragma once
// The rules of sending selection replies, without X: how large a piece goes
// at once, which piece goes next to which requestor and when a requestor is
// given up (INCR), and which pairs of a MULTIPLE request are answered and how.
//
// Every transfer shares the served bytes; none holds a copy, so a requestor
// that never reads costs a few words until it is dropped. A requestor window
// holds at most one of our pieces at a time: its other transfers wait their
// turn, so however many conversions one window asks for, the X server keeps
// one piece of ours for it.
//
// The owner's work waits in a queue of bounded size: requests up to a bound,
// and the deletions that INCR transfers wait for, at most one per transfer.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pastorium::platform::linux_shell {

// The largest reply written as one property, from the server's request limits
// in 4-byte units (the extended one is 0 when the server has none): one piece
// always fits one request. Kept to 1 MiB, the piece `xclip -i` writes: fewer
// pieces make a large paste as quick as its, and a requestor that stops
// reading holds at most that on the server.
std::size_t selection_chunk_bytes(long extended_max_request_units, long max_request_units);

// One transfer is one property on one requestor window.
struct IncrKey {
    unsigned long window = 0;
    unsigned long property = 0;
    auto operator<=>(const IncrKey&) const = default;
};

// A property to write for a transfer: the next piece, or the empty end after
// which the transfer is gone.
struct IncrWrite {
    enum class Kind { piece, end };
    IncrKey key;
    Kind kind = Kind::piece;
    unsigned long type = 0;
    std::string_view bytes;  // a piece: valid while the transfer lives
};

class IncrTransfers {
public:
    using Clock = std::chrono::steady_clock;

    // Pieces are `chunk_bytes` long, and `shared_chunk_bytes` while more than
    // one transfer is under way (each piece is written whole before anything
    // else goes on, and many readers at once keep the server slow to take it).
    IncrTransfers(std::size_t chunk_bytes, std::size_t shared_chunk_bytes, Clock::duration stall_limit);

    // A new transfer, after the INCR header went out; one already on the same
    // window and property is replaced, and its turn passed on (answered).
    std::vector<IncrWrite> start(IncrKey key, unsigned long type, std::shared_ptr<const std::string> bytes,
                                 Clock::time_point now);
    // The requestor deleted the property: what to write now. The transfer's
    // next piece, or the end, when the window holds no other piece of ours;
    // else it waits, and the window's transfers take turns, a piece each. An
    // unknown transfer gets nothing.
    std::vector<IncrWrite> deleted(IncrKey key, Clock::time_point now);
    // A transfer just started whose header could not be written ends.
    void cancel(IncrKey key);
    // The requestor window is gone: all its transfers end.
    void drop_window(unsigned long window);

    // Transfers whose requestor made no progress for the stall limit end; a
    // transfer waiting for its turn is waiting for us, not stalled.
    struct Stalled {
        std::vector<unsigned long> idle_windows;  // left with no transfer, in order
        std::vector<IncrWrite> writes;            // turns passed on to waiting transfers
    };
    Stalled drop_stalled(Clock::time_point now);

    bool watches(unsigned long window) const;
    bool has(IncrKey key) const { return transfers_.contains(key); }
    std::size_t size() const { return transfers_.size(); }

private:
    struct Transfer {
        unsigned long type = 0;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
        Clock::time_point last_progress;
        bool waiting = false;  // asked for its next piece, and it is not its turn
    };
    // Per requestor window: the transfer whose piece is on the server, and the ones waiting.
    struct Turns {
        std::optional<unsigned long> holder;  // a property
        std::deque<unsigned long> waiting;
    };
    void take_turns(unsigned long window, Clock::time_point now, std::vector<IncrWrite>& writes);
    void forget(std::map<IncrKey, Transfer>::iterator transfer);

    std::size_t chunk_bytes_;
    std::size_t shared_chunk_bytes_;
    Clock::duration stall_limit_;
    std::map<IncrKey, Transfer> transfers_;
    std::map<unsigned long, Turns> turns_;
};

// Selection requests and property deletions in the order they came, to be
// served later. Requests are queued up to a bound, past which the caller
// refuses them at once. A deletion is queued only for a transfer under way
// and only once until it is served: another deletion of that property before
// then deleted no piece of ours, since none was written meanwhile. So a
// client that changes and deletes properties without end, on any window,
// queues at most one deletion per transfer, and nothing a requestor that
// reads its pieces needs is dropped. `Request` names its window `requestor`.
template <class Request>
class ServingQueue {
public:
    using Item = std::variant<Request, IncrKey>;

    explicit ServingQueue(std::size_t most_requests) : most_requests_(most_requests) {}

    // False at the bound: the request is not queued.
    bool push_request(const Request& request) {
        if (requests_ >= most_requests_) return false;
        items_.emplace_back(request);
        ++requests_;
        return true;
    }
    // Requests taken in before (waiting for something), ahead of all else in their own order.
    void push_front_requests(const std::vector<Request>& requests) {
        for (auto request = requests.rbegin(); request != requests.rend(); ++request) items_.emplace_front(*request);
        requests_ += requests.size();
    }
    // False when the deletion is ignored: no such transfer, or one queued already.
    bool push_deletion(IncrKey key, const IncrTransfers& transfers) {
        if (!transfers.has(key) || !deletions_.insert(key).second) return false;
        items_.emplace_back(key);
        return true;
    }
    std::optional<Item> pop() {
        if (items_.empty()) return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        if (const auto* key = std::get_if<IncrKey>(&item))
            deletions_.erase(*key);
        else
            --requests_;
        return item;
    }
    // The window is gone: what was queued for it goes too.
    void drop_window(unsigned long window) {
        std::erase_if(items_, [&](const Item& item) {
            if (const auto* request = std::get_if<Request>(&item)) {
                if (request->requestor != window) return false;
                --requests_;
                return true;
            }
            return std::get<IncrKey>(item).window == window;
        });
        std::erase_if(deletions_, [&](const IncrKey& key) { return key.window == window; });
    }

    bool empty() const { return items_.empty(); }
    std::size_t requests() const { return requests_; }
    std::size_t deletions() const { return deletions_.size(); }
    const std::deque<Item>& items() const { return items_; }

private:
    std::size_t most_requests_;
    std::deque<Item> items_;
    std::size_t requests_ = 0;
    std::set<IncrKey> deletions_;
};

// MULTIPLE: at most this many pairs are looked at; the ones after are refused.
inline constexpr std::size_t kMultiplePairs = 64;
// The most one MULTIPLE writes at once, its replies together; the rest go by INCR.
inline constexpr std::size_t kMultipleAtOnceBytes = 256 * 1024;

struct MultiplePair {
    unsigned long target = 0;
    unsigned long property = 0;
};

// How one pair of a MULTIPLE request is answered.
enum class PairAnswer { refused, at_once, by_incr };

// The answer of each pair. `reply_size` tells a target's reply size in bytes,
// none when the target is not served (MULTIPLE itself included). A pair is
// refused past the first kMultiplePairs, with no property or the request's own
// property, and when an earlier pair was answered with the same target or into
// the same property, so one request asks for each reply once. The replies
// written at once hold at most `at_once_bytes` together; the others
// go by INCR.
std::vector<PairAnswer> plan_multiple(const std::vector<MultiplePair>& pairs, unsigned long request_property,
                                      const std::function<std::optional<std::size_t>(unsigned long)>& reply_size,
                                      std::size_t at_once_bytes);

}  // namespace pastorium::platform::linux_shell
