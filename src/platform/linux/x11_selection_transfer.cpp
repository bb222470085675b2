#include "platform/linux/x11_selection_transfer.h"

#include <algorithm>

namespace pastorium::platform::linux_shell {

namespace {
constexpr std::size_t kLargestChunk = 256 * 1024;
// Room for the ChangeProperty request's own header, as toolkits leave.
constexpr std::size_t kRequestHeaderRoom = 100;
}  // namespace

std::size_t selection_chunk_bytes(long extended_max_request_units, long max_request_units) {
    long units = extended_max_request_units > 0 ? extended_max_request_units : max_request_units;
    // The core protocol's smallest limit is 4096 units.
    units = std::max(units, 4096L);
    std::size_t bytes = static_cast<std::size_t>(units) * 4 - kRequestHeaderRoom;
    return std::min(bytes, kLargestChunk);
}

IncrTransfers::IncrTransfers(std::size_t chunk_bytes, Clock::duration stall_limit)
    : chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)), stall_limit_(stall_limit) {}

void IncrTransfers::start(IncrKey key, unsigned long type, std::shared_ptr<const std::string> bytes,
                          Clock::time_point now) {
    transfers_[key] = Transfer{type, std::move(bytes), 0, now};
}

IncrStep IncrTransfers::next(IncrKey key, Clock::time_point now) {
    auto found = transfers_.find(key);
    if (found == transfers_.end()) return {};
    Transfer& transfer = found->second;
    const std::string& bytes = *transfer.bytes;
    if (transfer.offset >= bytes.size()) {
        IncrStep end{IncrStep::Kind::end, transfer.type, {}};
        transfers_.erase(found);
        return end;
    }
    std::size_t length = std::min(chunk_bytes_, bytes.size() - transfer.offset);
    IncrStep chunk{IncrStep::Kind::chunk, transfer.type, std::string_view(bytes).substr(transfer.offset, length)};
    transfer.offset += length;
    transfer.last_progress = now;
    return chunk;
}

void IncrTransfers::drop_window(unsigned long window) {
    std::erase_if(transfers_, [&](const auto& entry) { return entry.first.window == window; });
}

std::vector<unsigned long> IncrTransfers::drop_stalled(Clock::time_point now) {
    std::vector<unsigned long> touched;
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (now - it->second.last_progress >= stall_limit_) {
            touched.push_back(it->first.window);
            it = transfers_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<unsigned long> idle;
    for (unsigned long window : touched)
        if (!watches(window) && std::find(idle.begin(), idle.end(), window) == idle.end()) idle.push_back(window);
    return idle;
}

bool IncrTransfers::watches(unsigned long window) const {
    return std::any_of(transfers_.begin(), transfers_.end(),
                       [&](const auto& entry) { return entry.first.window == window; });
}

}  // namespace pastorium::platform::linux_shell
