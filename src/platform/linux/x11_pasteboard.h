#pragma once
// The X11 CLIPBOARD selection as the core's pasteboard. The change count grows
// on every change of the selection's owner (XFixes, through GTK's
// owner-change); the watch loop reads it without touching X. Reads run on the
// reading thread over a connection of their own (X11SelectionReader) and end
// when the owner changes, makes no progress for the stall limit or is not done
// within the total limit, so no owner can hold capture up. One table maps the
// core's types to X targets: how each target's reply is read, how each is served.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11_selection_receipt.h"
#include "platform/pasteboard.h"

namespace pastorium::platform::linux_shell {

// The X targets offered, in order, as the core's type names, each once.
std::vector<std::string> core_types_for_targets(const std::vector<std::string>& targets);

// The X targets under which the program serves a written core type.
std::vector<std::string> targets_for_core_type(std::string_view type);

// A text target's reply as UTF-8: STRING is Latin-1; every other text type is
// UTF-8, each invalid sequence becoming U+FFFD.
std::string text_of_reply(std::string_view reply_type, std::string bytes);

// The first file:// URI of a text/uri-list, or none.
std::optional<std::string> first_file_uri(std::string_view uri_list);

class X11Pasteboard : public Pasteboard {
public:
    // On the main thread, after GTK is up.
    explicit X11Pasteboard(ReadLimits read_limits = {});
    ~X11Pasteboard() override;

    std::int64_t change_count() override;
    std::vector<std::string> types() override;
    std::optional<std::string> string_for_type(std::string_view type) override;
    std::optional<std::vector<std::uint8_t>> data_for_type(std::string_view type) override;
    std::optional<std::string> take_read_failure() override;
    void limit_reads(std::size_t largest_bytes) override;
    void declare_type(std::string_view type) override;
    bool set_string(std::string_view type, std::string_view text) override;
    bool set_data(std::string_view type, std::span<const std::uint8_t> bytes) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace pastorium::platform::linux_shell
