/*
 * Holds the fixed table of page commands, each with its name, whether it runs as an async task,
 * the states it needs and its body, and dispatches calls against that table. dispatch_command
 * looks an entry up by name. Synchronous entries run on the caller's thread; async ones have their
 * call moved into shared storage and posted to the async runtime. run_entry builds the context,
 * finds the needs, runs the body and turns running out of memory into an error answer. A body that
 * returns answer_later responds by itself; otherwise the dispatcher sends the returned answer.
 */
#include "commands/dispatcher.h"

#include <array>
#include <memory>
#include <new>

#include <asio/post.hpp>

#include "commands/desktop_bodies.h"
#include "commands/guard_bodies.h"
#include "commands/history_bodies.h"
#include "commands/language_bodies.h"
#include "commands/pause_bodies.h"
#include "commands/program_bodies.h"
#include "commands/runtime.h"
#include "commands/status_bar_bodies.h"
#include "commands/transfer_bodies.h"
#include "commands/window_bodies.h"

namespace pastorium::commands {
namespace {

// The entries marked true run off the caller's thread: image and drag transfers, samples, setting
// the shortcut, update checks and installs, and the rating moment. Needs are listed in the order
// find_needs takes them.
constexpr auto kCommands = std::to_array<CommandEntry>({
    // History: listing, search, items, rules.
    {"list_items", false, {Need::state}, history_bodies::list_items},
    {"search_items", false, {Need::state}, history_bodies::search_items},
    {"counts", false, {Need::state}, history_bodies::counts},
    {"get_text", false, {Need::state}, history_bodies::get_text},
    {"set_pinned", false, {Need::state}, history_bodies::set_pinned},
    {"delete_item", false, {Need::state}, history_bodies::delete_item},
    {"clear_category", false, {Need::state}, history_bodies::clear_category},
    {"get_settings", false, {Need::state}, history_bodies::get_settings},
    {"set_settings", false, {Need::state}, history_bodies::set_settings},
    // The interface language.
    {"get_ui_language", false, {Need::state}, language_bodies::get_ui_language},
    {"set_ui_language", false, {Need::state}, language_bodies::set_ui_language},
    // The program: its version and platform.
    {"app_version", false, {}, program_bodies::app_version},
    {"host_platform", false, {if_any(Need::page)}, program_bodies::host_platform},
    // Transfer: putting copies back, pictures, dragging, samples.
    {"copy_item", false, {Need::state, Need::capture, Need::pasteboard}, transfer_bodies::copy_item},
    {"paste_item", false, {Need::state, Need::capture, Need::pasteboard, Need::workspace}, transfer_bodies::paste_item},
    {"get_image", true, {Need::state}, transfer_bodies::get_image},
    {"drag_out", true, {Need::state, Need::drag}, transfer_bodies::drag_out},
    {"try_samples", true, {Need::pasteboard}, transfer_bodies::try_samples},
    // The privacy guard: tallies, kept kinds, the IBAN switch, the never-capture list.
    {"privacy_skips", false, {Need::capture}, guard_bodies::privacy_skips},
    {"privacy_skip_sources", false, {Need::capture}, guard_bodies::privacy_skip_sources},
    {"guard_refused", false, {Need::capture}, guard_bodies::guard_refused},
    {"guard_keep_kind", false, {Need::capture}, guard_bodies::guard_keep_kind},
    {"get_guard_iban", false, {Need::state}, guard_bodies::get_guard_iban},
    {"set_guard_iban", false, {Need::state}, guard_bodies::set_guard_iban},
    {"get_never_capture", false, {Need::state}, guard_bodies::get_never_capture},
    {"set_never_capture", false, {Need::state}, guard_bodies::set_never_capture},
    // Pause and the status-bar menu's texts.
    {"get_pause", false, {Need::capture}, pause_bodies::get_pause},
    {"set_pause", false, {Need::capture}, pause_bodies::set_pause},
    {"set_tray_labels", false, {Need::labels}, status_bar_bodies::set_tray_labels},
    // Desktop: window, shortcut, login, updates, rating.
    {"hide_window", false, {}, window_bodies::hide_window},
    {"get_summon_shortcut", false, {if_any(Need::state)}, window_bodies::get_summon_shortcut},
    {"get_summon_trigger", false, {}, window_bodies::get_summon_trigger},
    {"set_summon_shortcut", true, {Need::state}, window_bodies::set_summon_shortcut},
    {"get_autostart", false, {}, desktop_bodies::get_autostart},
    {"set_autostart", false, {}, desktop_bodies::set_autostart},
    {"update_check", true, {Need::updater}, desktop_bodies::update_check},
    {"update_install", true, {Need::updater}, desktop_bodies::update_install},
    {"rating_moment", true, {Need::state}, desktop_bodies::rating_moment},
    {"open_store_review", false, {}, desktop_bodies::open_store_review},
});

}  // namespace

// A span over static storage, valid for the whole run.
std::span<const CommandEntry> command_table() { return kCommands; }

namespace {
// Arguments can be as large as the page makes them; running out of memory
// while taking them (or later in the body) is an answer, not the end of the run.
CommandAnswer run_entry(const CommandEntry& entry, const CommandCall& call) {
    try {
        CommandContext context(call);
        // A need that cannot be found answers its error, and the body never runs.
        if (auto found = find_needs(context, entry.needs); !found) return answer_error(found.error());
        return entry.body(context);
    } catch (const std::bad_alloc&) {
        // Only bad_alloc is turned into an answer here; any other exception leaves run_entry.
        return answer_error(std::string(kOutOfMemoryText));
    }
}
}  // namespace

bool dispatch_command(CommandCall call) {
    const CommandEntry* entry = nullptr;
    // The scan has no early break, so if two entries shared a name the later one would be chosen.
    for (const CommandEntry& candidate : kCommands)
        if (call.name == candidate.name) entry = &candidate;
    // An unknown name leaves the call untouched so the caller can answer it.
    if (!entry) return false;
    if (!entry->async) {
        // A later answer is dropped because the body has arranged to respond itself; sending it
        // too would answer the call twice.
        if (auto answer = run_entry(*entry, call); !answer.later) call.respond(std::move(answer));
        return true;
    }
    // The call is moved into shared storage so it outlives this function. The entry pointer refers
    // into the static table and stays valid.
    auto moved = std::make_shared<CommandCall>(std::move(call));
    asio::post(async_runtime(), [moved, entry] {
        if (auto answer = run_entry(*entry, *moved); !answer.later) moved->respond(std::move(answer));
    });
    // True as soon as the task is posted; the answer comes from the task.
    return true;
}

}  // namespace pastorium::commands
