#pragma once
// An in-memory pasteboard for tests. The program's side sees the Pasteboard
// interface; the test's side replaces the contents as another application
// would, and inspects what the program wrote.
#include <string>
#include <utility>
#include <vector>

#include "common/guarded.h"
#include "platform/pasteboard.h"

namespace pastorium::platform {

struct PasteboardEntry {
    std::string type;
    std::vector<std::uint8_t> data;
    bool operator==(const PasteboardEntry&) const = default;
};

class MemoryPasteboard : public Pasteboard {
public:
    std::int64_t change_count() override;
    std::vector<std::string> types() override;
    std::optional<std::string> string_for_type(std::string_view type) override;
    std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view type) override;
    std::optional<std::string> take_read_failure() override;
    void limit_reads(std::size_t largest_bytes) override;
    void declare_type(std::string_view type) override;
    bool set_string(std::string_view type, std::string_view text) override;
    bool set_data(std::string_view type, std::span<const std::uint8_t> bytes) override;

    // Test side: another application's copy. Every entry's type is offered,
    // with its data; the change count grows by one.
    void replace_contents(std::vector<PasteboardEntry> entries);
    // Test side: offers a type with no data behind it (a promise never kept).
    void replace_with_types(std::vector<std::string> types);
    // Test side: types in order, each with its data or none.
    void replace_offer(std::vector<std::pair<std::string, std::optional<std::vector<std::uint8_t>>>> offer);
    // Test side: the entries that hold data, in declaration order.
    std::vector<PasteboardEntry> contents();
    // Test side: while set, every set call fails as a system refusal would.
    void refuse_writes(bool refuse);
    // Test side: reads of the type fail for the reason until it is cleared
    // (none), as with an owner that stops answering.
    void fail_reads(std::string type, std::optional<std::string> reason);
    // Test side: the bound the program set on reads (0: none).
    std::size_t read_limit();

private:
    struct Slot {
        std::string type;
        std::optional<std::vector<std::uint8_t>> data;
    };
    struct State {
        std::int64_t change_count = 0;
        std::vector<Slot> slots;
        bool refuse_writes = false;
        std::vector<std::pair<std::string, std::string>> failing_reads;
        std::optional<std::string> read_failure;
        std::size_t read_limit = 0;
    };
    bool set_bytes(std::string_view type, std::span<const std::uint8_t> bytes);

    Guarded<State> state_;
};

}  // namespace pastorium::platform
