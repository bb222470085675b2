/*
 * Decides, without any X calls, how selection replies are cut and scheduled: the piece size from
 * the server's request limits, the per-window turn-taking of INCR transfers, and which MULTIPLE
 * pairs are answered. IncrTransfers keeps two maps that must agree. transfers_ holds each
 * transfer's shared bytes and offset. turns_ holds, per requestor window, the property whose piece
 * is on the server and the queue behind it. start only records a transfer, each deleted call
 * queues it, and take_turns hands out pieces until some transfer holds the slot again.
 */
#include "platform/linux/x11_selection_transfer.h"

#include <algorithm>
#include <set>

namespace pastorium::platform::linux_shell {

namespace {
constexpr std::size_t kLargestChunk = 1024 * 1024;
// Room for the ChangeProperty request's own header, as toolkits leave.
constexpr std::size_t kRequestHeaderRoom = 100;
}  // namespace

// Uses the extended limit when it is nonzero, raises it to at least 4096 units, converts it to
// bytes and subtracts header room. Extended 0 with max 65535 gives 262140 - 100 = 262040 bytes,
// while a huge extended limit is capped to kLargestChunk.
std::size_t selection_chunk_bytes(long extended_max_request_units, long max_request_units) {
    long units = extended_max_request_units > 0 ? extended_max_request_units : max_request_units;
    // The core protocol's smallest limit is 4096 units.
    units = std::max(units, 4096L);
    std::size_t bytes = static_cast<std::size_t>(units) * 4 - kRequestHeaderRoom;
    return std::min(bytes, kLargestChunk);
}

// A chunk of 0 becomes 1, and the shared size is clamped to 1..chunk_bytes_, so 2 MiB shared with
// a 1 MiB chunk becomes 1 MiB; chunk_bytes_ is declared first, so it is set before the clamp reads
// it.
IncrTransfers::IncrTransfers(std::size_t chunk_bytes, std::size_t shared_chunk_bytes, Clock::duration stall_limit)
    : chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)),
      shared_chunk_bytes_(std::clamp<std::size_t>(shared_chunk_bytes, 1, chunk_bytes_)),
      stall_limit_(stall_limit) {}

std::vector<IncrWrite> IncrTransfers::start(IncrKey key, unsigned long type, std::shared_ptr<const std::string> bytes,
                                            Clock::time_point now) {
    std::vector<IncrWrite> writes;
    if (auto old = transfers_.find(key); old != transfers_.end()) {
        // The new header replaced whatever piece the property held.
        forget(old);
        // Forgetting may free the window's slot, so transfers queued behind the replaced one are
        // served now.
        take_turns(key.window, now, writes);
    }
    // The new transfer starts at offset 0 and outside turns_; its first piece goes out only when
    // deleted reports the header property removed.
    transfers_[key] = Transfer{type, std::move(bytes), 0, now, false};
    return writes;
}

std::vector<IncrWrite> IncrTransfers::deleted(IncrKey key, Clock::time_point now) {
    std::vector<IncrWrite> writes;
    auto found = transfers_.find(key);
    // A repeated deletion while already queued is ignored, so a transfer is in the waiting deque
    // at most once.
    if (found == transfers_.end() || found->second.waiting) return writes;
    Turns& turns = turns_[key.window];
    if (turns.holder == key.property) turns.holder.reset();
    found->second.waiting = true;
    found->second.last_progress = now;
    turns.waiting.push_back(key.property);
    // The transfer joins the back of the line; if no other transfer of this window holds a piece,
    // it is served at once.
    take_turns(key.window, now, writes);
    return writes;
}

void IncrTransfers::take_turns(unsigned long window, Clock::time_point now, std::vector<IncrWrite>& writes) {
    auto turns = turns_.find(window);
    if (turns == turns_.end()) return;
    // Ends do not take the slot, so one call can write several ends before a piece stops the loop.
    while (!turns->second.holder && !turns->second.waiting.empty()) {
        IncrKey key{window, turns->second.waiting.front()};
        turns->second.waiting.pop_front();
        auto found = transfers_.find(key);
        if (found == transfers_.end()) continue;
        Transfer& transfer = found->second;
        transfer.waiting = false;
        const std::string& bytes = *transfer.bytes;
        if (transfer.offset >= bytes.size()) {
            // The empty end holds nothing on the server: the next in line goes too.
            writes.push_back({key, IncrWrite::Kind::end, transfer.type, {}});
            transfers_.erase(found);
            continue;
        }
        // The shared size applies when any other transfer exists on any window.
        std::size_t piece = transfers_.size() > 1 ? shared_chunk_bytes_ : chunk_bytes_;
        std::size_t length = std::min(piece, bytes.size() - transfer.offset);
        writes.push_back(
            {key, IncrWrite::Kind::piece, transfer.type, std::string_view(bytes).substr(transfer.offset, length)});
        transfer.offset += length;
        transfer.last_progress = now;
        turns->second.holder = key.property;
    }
    // An idle window loses its entry, so turns_ only lists windows with a holder or a queue.
    if (!turns->second.holder && turns->second.waiting.empty()) turns_.erase(turns);
}

// Only erases the transfer and its traces in Turns, without serving anyone waiting; start and
// drop_stalled call take_turns afterwards.
void IncrTransfers::forget(std::map<IncrKey, Transfer>::iterator transfer) {
    const IncrKey key = transfer->first;
    transfers_.erase(transfer);
    auto turns = turns_.find(key.window);
    if (turns == turns_.end()) return;
    if (turns->second.holder == key.property) turns->second.holder.reset();
    std::erase(turns->second.waiting, key.property);
    if (!turns->second.holder && turns->second.waiting.empty()) turns_.erase(turns);
}

void IncrTransfers::cancel(IncrKey key) {
    if (auto found = transfers_.find(key); found != transfers_.end()) forget(found);
}

void IncrTransfers::drop_window(unsigned long window) {
    // Nothing is written for the dropped transfers.
    std::erase_if(transfers_, [&](const auto& entry) { return entry.first.window == window; });
    turns_.erase(window);
}

IncrTransfers::Stalled IncrTransfers::drop_stalled(Clock::time_point now) {
    std::vector<unsigned long> touched;
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        // The iterator moves on before forget erases the current entry.
        auto current = it++;
        // A waiting transfer is skipped, since its delay is on our side.
        if (current->second.waiting || now - current->second.last_progress < stall_limit_) continue;
        if (std::find(touched.begin(), touched.end(), current->first.window) == touched.end())
            touched.push_back(current->first.window);
        forget(current);
    }
    Stalled stalled;
    for (unsigned long window : touched) {
        take_turns(window, now, stalled.writes);
        if (!watches(window)) stalled.idle_windows.push_back(window);
    }
    return stalled;
}

bool IncrTransfers::watches(unsigned long window) const {
    // Keys order by window, then property, so property 0 finds the window's lowest key.
    auto first = transfers_.lower_bound(IncrKey{window, 0});
    return first != transfers_.end() && first->first.window == window;
}

std::vector<PairAnswer> plan_multiple(const std::vector<MultiplePair>& pairs, unsigned long request_property,
                                      const std::function<std::optional<std::size_t>(unsigned long)>& reply_size,
                                      std::size_t at_once_bytes) {
    std::vector<PairAnswer> answers(pairs.size(), PairAnswer::refused);
    std::set<unsigned long> targets_answered;
    std::set<unsigned long> properties_used;
    std::size_t at_once_left = at_once_bytes;
    for (std::size_t i = 0; i < std::min(pairs.size(), kMultiplePairs); ++i) {
        const MultiplePair& pair = pairs[i];
        if (pair.property == 0 || pair.property == request_property) continue;
        if (targets_answered.contains(pair.target) || properties_used.contains(pair.property)) continue;
        std::optional<std::size_t> size = reply_size(pair.target);
        // An unserved target reserves neither its target nor its property for later pairs.
        if (!size) continue;
        targets_answered.insert(pair.target);
        properties_used.insert(pair.property);
        // The budget is spent greedily in pair order: with 256 KiB and sizes of 200, 100 and 50
        // KiB, the answers are at_once, by_incr and at_once, as 50 fits in the 56 left.
        if (*size <= at_once_left) {
            answers[i] = PairAnswer::at_once;
            at_once_left -= *size;
        } else {
            answers[i] = PairAnswer::by_incr;
        }
    }
    return answers;
}

}  // namespace pastorium::platform::linux_shell
