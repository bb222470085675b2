#include "commands/dispatcher.h"

#include <array>
#include <memory>

#include <asio/post.hpp>

#include "commands/capture_bodies.h"
#include "commands/core_bodies.h"
#include "commands/pause_bodies.h"
#include "commands/runtime.h"

namespace pastorium::commands {
namespace {

// Commands whose bodies arrive with the desktop work.
CommandAnswer not_built_yet(const CommandCall& call) {
    return answer_error(call.name + " is not available in this build");
}

constexpr std::array<CommandEntry, 38> kCommands = {{
    // History: listing, search, items, rules, language.
    {"list_items", false, core::list_items},
    {"search_items", false, core::search_items},
    {"counts", false, core::counts},
    {"get_text", false, core::get_text},
    {"set_pinned", false, core::set_pinned},
    {"delete_item", false, core::delete_item},
    {"clear_category", false, core::clear_category},
    {"get_settings", false, core::get_settings},
    {"set_settings", false, core::set_settings},
    {"get_ui_language", false, core::get_ui_language},
    {"set_ui_language", false, core::set_ui_language},
    {"app_version", false, core::app_version},
    {"host_platform", false, core::host_platform},
    // Capture and transfer: putting copies back, pictures, dragging, samples, the guard.
    {"copy_item", false, capture_cmds::copy_item},
    {"paste_item", false, capture_cmds::paste_item},
    {"get_image", true, capture_cmds::get_image},
    {"drag_out", true, capture_cmds::drag_out},
    {"try_samples", true, capture_cmds::try_samples},
    {"privacy_skips", false, capture_cmds::privacy_skips},
    {"privacy_skip_sources", false, capture_cmds::privacy_skip_sources},
    {"guard_refused", false, capture_cmds::guard_refused},
    {"guard_keep_kind", false, capture_cmds::guard_keep_kind},
    {"get_guard_iban", false, capture_cmds::get_guard_iban},
    {"set_guard_iban", false, capture_cmds::set_guard_iban},
    {"get_never_capture", false, capture_cmds::get_never_capture},
    {"set_never_capture", false, capture_cmds::set_never_capture},
    // Desktop: pause, status-bar labels, window, shortcut, login, updates, rating.
    {"get_pause", false, pause_cmds::get_pause},
    {"set_pause", false, pause_cmds::set_pause},
    {"set_tray_labels", false, pause_cmds::set_tray_labels},
    {"hide_window", false, not_built_yet},
    {"get_summon_shortcut", false, not_built_yet},
    {"set_summon_shortcut", false, not_built_yet},
    {"get_autostart", false, not_built_yet},
    {"set_autostart", false, not_built_yet},
    {"update_check", true, not_built_yet},
    {"update_install", true, not_built_yet},
    {"rating_moment", true, not_built_yet},
    {"open_store_review", false, not_built_yet},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

bool dispatch_command(CommandCall call) {
    const CommandEntry* entry = nullptr;
    for (const CommandEntry& candidate : kCommands)
        if (call.name == candidate.name) entry = &candidate;
    if (!entry) return false;
    if (!entry->async) {
        call.respond(entry->body(call));
        return true;
    }
    auto moved = std::make_shared<CommandCall>(std::move(call));
    asio::post(async_runtime(), [moved, body = entry->body] { moved->respond(body(*moved)); });
    return true;
}

}  // namespace pastorium::commands
