#include "platform/linux/x11_selection_receipt.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pastorium::platform::linux_shell {
namespace {

void append_bytes(std::string& bytes, std::span<const std::uint8_t> more) {
    bytes.append(reinterpret_cast<const char*>(more.data()), more.size());
}
void append_bytes(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

}  // namespace

bool written_before_taken(std::uint32_t take_request, std::span<const std::uint32_t> new_value_events) {
    return std::any_of(new_value_events.begin(), new_value_events.end(), [&](std::uint32_t event) {
        return static_cast<std::int32_t>(event - take_request) < 0;
    });
}

template <class Bytes>
SelectionReceipt<Bytes>::SelectionReceipt(ExpectedReply expected, std::uint32_t incr_type, ReadLimits limits,
                                          Clock::time_point now)
    : expected_(std::move(expected)), incr_type_(incr_type), limits_(limits), started_(now), last_progress_(now) {}

template <class Bytes>
void SelectionReceipt<Bytes>::answer(std::optional<ReceivedProperty> property, Clock::time_point now) {
    if (state_ != State::awaiting_answer) return;
    last_progress_ = now;
    if (!property) return fail(Failure::refused);
    if (incr_type_ != 0 && property->type == incr_type_) {
        state_ = State::receiving_chunks;
        if (property->format == 32 && property->bytes.size() >= sizeof(std::uint32_t)) {
            std::uint32_t hint = 0;
            std::memcpy(&hint, property->bytes.data(), sizeof hint);
            size_hint_ = hint;
        }
        bytes_.reserve(std::min(size_hint_, kHintReserveBound));
        return;
    }
    if (take(*property)) state_ = State::received;
}

template <class Bytes>
void SelectionReceipt<Bytes>::chunk(const ReceivedProperty& property, Clock::time_point now) {
    if (state_ != State::receiving_chunks) return;
    // No value there: the one this notice was for was taken already. Not the end, and no progress.
    if (property.type == 0) return;
    if (property.bytes.empty()) {
        // The empty chunk ends the transfer; before any other it said nothing of the reply's type.
        if (type_index_) state_ = State::received;
        else fail(Failure::empty);
        return;
    }
    if (take(property)) last_progress_ = now;
}

template <class Bytes>
void SelectionReceipt<Bytes>::overwritten() {
    if (!ended()) fail(Failure::overwritten);
}

template <class Bytes>
void SelectionReceipt<Bytes>::owner_changed() {
    if (!ended()) fail(Failure::owner_changed);
}

template <class Bytes>
void SelectionReceipt<Bytes>::owner_gone() {
    if (!ended()) fail(Failure::owner_gone);
}

template <class Bytes>
void SelectionReceipt<Bytes>::check(Clock::time_point now) {
    if (ended()) return;
    if (now - started_ >= limits_.total) fail(Failure::too_long);
    else if (now - last_progress_ >= limits_.no_progress) fail(Failure::stalled);
}

template <class Bytes>
typename SelectionReceipt<Bytes>::Clock::time_point SelectionReceipt<Bytes>::deadline() const {
    return std::min(started_ + limits_.total, last_progress_ + limits_.no_progress);
}

template <class Bytes>
void SelectionReceipt<Bytes>::fail(Failure why) {
    state_ = State::failed;
    failure_ = why;
    // What came so far is never handed out; it need not be kept either.
    Bytes().swap(bytes_);
}

template <class Bytes>
bool SelectionReceipt<Bytes>::take(const ReceivedProperty& property) {
    auto accepted = std::find(expected_.types.begin(), expected_.types.end(), property.type);
    if (accepted == expected_.types.end() || property.format != expected_.format) {
        unexpected_type_ = property.type;
        unexpected_format_ = property.format;
        fail(Failure::wrong_kind);
        return false;
    }
    auto index = static_cast<std::size_t>(accepted - expected_.types.begin());
    if (type_index_ && *type_index_ != index) {
        unexpected_type_ = property.type;
        unexpected_format_ = property.format;
        fail(Failure::type_changed);
        return false;
    }
    if (expected_.max_bytes && property.bytes.size() > expected_.max_bytes - bytes_.size()) {
        fail(Failure::too_large);
        return false;
    }
    if (!type_index_) type_index_ = index;
    make_room(property.bytes.size());
    append_bytes(bytes_, property.bytes);
    return true;
}

// Grows as a vector would, but never past an honest hint: the buffer of an
// owner that told its size ends at that size, and a hint that lies costs no
// more than the bytes that really came.
template <class Bytes>
void SelectionReceipt<Bytes>::make_room(std::size_t more) {
    std::size_t need = bytes_.size() + more;
    if (need <= bytes_.capacity()) return;
    std::size_t room = std::max(need, 2 * bytes_.capacity());
    if (size_hint_ >= need) room = std::min(room, size_hint_);
    // Nor past the kind's bound, which the bytes never pass.
    if (expected_.max_bytes) room = std::min(room, expected_.max_bytes);
    bytes_.reserve(room);
}

template class SelectionReceipt<std::string>;
template class SelectionReceipt<std::vector<std::uint8_t>>;

}  // namespace pastorium::platform::linux_shell
