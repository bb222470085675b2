/*
 * Holds the offered types as an ordered list of slots, each with data or none, behind one lock.
 * Every replacement of the offer, whether by the program's declare_type or by the test's replace
 * calls, clears all slots and raises the change count by one. The set calls only fill a slot that
 * is already declared. Reads report their first failure into a slot that the program collects with
 * take_read_failure.
 */
#include "platform/memory/memory_pasteboard.h"

namespace pastorium::platform {

std::int64_t MemoryPasteboard::change_count() { return state_.lock()->change_count; }

std::vector<std::string> MemoryPasteboard::types() {
    auto state = state_.lock();
    std::vector<std::string> names;
    for (const auto& slot : state->slots) names.push_back(slot.type);
    return names;
}

std::optional<std::vector<std::uint8_t>> MemoryPasteboard::data_for_type(std::string_view type) {
    auto state = state_.lock();
    // Failures set by fail_reads are checked before the slots, so reading that type fails even
    // when it is not offered.
    for (const auto& [failing, reason] : state->failing_reads) {
        if (failing != type) continue;
        // Only the first failure since the last take is kept, and later ones are dropped.
        if (!state->read_failure) state->read_failure = reason;
        return std::nullopt;
    }
    for (const auto& slot : state->slots) {
        if (slot.type != type) continue;
        // A read_limit of 0 means no bound. With a limit of 4, a 5-byte slot gives nullopt and a
        // failure text naming the type and 4 bytes. A slot with no data gives nullopt without any
        // failure.
        if (slot.data && state->read_limit && slot.data->size() > state->read_limit) {
            if (!state->read_failure)
                state->read_failure = std::string(type) + " came back longer than " + std::to_string(state->read_limit) + " bytes";
            return std::nullopt;
        }
        return slot.data;
    }
    return std::nullopt;
}

void MemoryPasteboard::limit_reads(std::size_t largest_bytes) { state_.lock()->read_limit = largest_bytes; }

std::size_t MemoryPasteboard::read_limit() { return state_.lock()->read_limit; }

std::optional<std::string> MemoryPasteboard::string_for_type(std::string_view type) {
    auto data = data_for_type(type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

void MemoryPasteboard::declare_type(std::string_view type) {
    auto state = state_.lock();
    // Declaring drops every earlier type, so only the last declared type can be filled by the set
    // calls.
    state->slots.clear();
    state->slots.push_back({std::string(type), std::nullopt});
    ++state->change_count;
}

bool MemoryPasteboard::set_bytes(std::string_view type, std::span<const std::uint8_t> bytes) {
    auto state = state_.lock();
    if (state->refuse_writes) return false;
    for (auto& slot : state->slots) {
        if (slot.type == type) {
            // Only the first slot of a matching type is filled. Writing again replaces its data
            // without raising the change count.
            slot.data.emplace(bytes.begin(), bytes.end());
            return true;
        }
    }
    return false;  // only a declared type can be filled
}

bool MemoryPasteboard::set_string(std::string_view type, std::string_view text) {
    // The characters are passed as their bytes, with no terminator added.
    return set_bytes(type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool MemoryPasteboard::set_data(std::string_view type, std::span<const std::uint8_t> bytes) {
    return set_bytes(type, bytes);
}

void MemoryPasteboard::replace_contents(std::vector<PasteboardEntry> entries) {
    auto state = state_.lock();
    state->slots.clear();
    for (auto& entry : entries) state->slots.push_back({std::move(entry.type), std::move(entry.data)});
    ++state->change_count;
}

void MemoryPasteboard::replace_with_types(std::vector<std::string> types) {
    auto state = state_.lock();
    state->slots.clear();
    for (auto& type : types) state->slots.push_back({std::move(type), std::nullopt});
    ++state->change_count;
}

void MemoryPasteboard::replace_offer(
    std::vector<std::pair<std::string, std::optional<std::vector<std::uint8_t>>>> offer) {
    auto state = state_.lock();
    state->slots.clear();
    for (auto& [type, data] : offer) state->slots.push_back({std::move(type), std::move(data)});
    ++state->change_count;
}

std::vector<PasteboardEntry> MemoryPasteboard::contents() {
    auto state = state_.lock();
    std::vector<PasteboardEntry> entries;
    for (const auto& slot : state->slots)
        if (slot.data) entries.push_back({slot.type, *slot.data});
    return entries;
}

void MemoryPasteboard::refuse_writes(bool refuse) { state_.lock()->refuse_writes = refuse; }

std::optional<std::string> MemoryPasteboard::take_read_failure() {
    return std::exchange(state_.lock()->read_failure, std::nullopt);
}

void MemoryPasteboard::fail_reads(std::string type, std::optional<std::string> reason) {
    auto state = state_.lock();
    // An earlier reason for the same type is replaced, and a null reason only removes it.
    std::erase_if(state->failing_reads, [&](const auto& entry) { return entry.first == type; });
    if (reason) state->failing_reads.emplace_back(std::move(type), std::move(*reason));
}

}  // namespace pastorium::platform
