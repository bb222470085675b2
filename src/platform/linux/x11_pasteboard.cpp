#include "platform/linux/x11_pasteboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "common/guarded.h"
#include "common/unicode.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/x11_selection_owner.h"
#include "platform/linux/x11_selection_reader.h"

namespace pastorium::platform::linux_shell {
namespace {

// How a reply to a target is read.
enum class Reading {
    text,        // a text in any text type, decoded as its type says
    first_file,  // a uri list, of which the first file:// URI counts
    own_type,    // bytes in the target's own type
    presence,    // never read: that it is offered is what counts
    never,       // never read, and not a sign of the core type when offered
};

// How a written copy is served under a target.
enum class Serving {
    as_is,
    latin1,              // STRING: Latin-1 as GDK makes it
    compound_text,       // TEXT: compound text as GTK makes it, else STRING
    uri_list,            // the URI as one line of a uri list
    gnome_copied_files,  // "copy", then the URI
};

struct TargetMapping {
    std::string_view type;    // the core's
    std::string_view target;  // the X target
    Reading reading;
    int read_rank;            // among the type's targets, the lower is read first
    Serving serving;
};

// One row per X target, in the order a written copy offers them. A core type
// without rows is offered and read under its own name.
constexpr TargetMapping kTargetMappings[] = {
    {kPasteboardTypeText, "UTF8_STRING", Reading::text, 0, Serving::as_is},
    {kPasteboardTypeText, "text/plain;charset=utf-8", Reading::text, 1, Serving::as_is},
    {kPasteboardTypeText, "STRING", Reading::text, 3, Serving::latin1},
    {kPasteboardTypeText, "TEXT", Reading::never, 0, Serving::compound_text},
    {kPasteboardTypeText, "text/plain", Reading::text, 2, Serving::as_is},
    {kPasteboardTypeFileUrl, "text/uri-list", Reading::first_file, 0, Serving::uri_list},
    {kPasteboardTypeFileUrl, "x-special/gnome-copied-files", Reading::never, 0, Serving::gnome_copied_files},
    {kPasteboardTypePng, "image/png", Reading::own_type, 0, Serving::as_is},
    {kPasteboardTypeTiff, "image/tiff", Reading::own_type, 0, Serving::as_is},
    {kPrivacyMarkerTypes[0], "x-kde-passwordManagerHint", Reading::presence, 0, Serving::as_is},
    {kPrivacyMarkerTypes[0], kPrivacyMarkerTypes[0], Reading::presence, 0, Serving::as_is},
};

constexpr std::string_view kString = "STRING";

// The rows of a core type, in table order; its own name as is when it has none.
std::vector<TargetMapping> mappings_of(std::string_view type) {
    std::vector<TargetMapping> rows;
    for (const TargetMapping& row : kTargetMappings)
        if (row.type == type) rows.push_back(row);
    if (rows.empty()) rows.push_back({type, type, Reading::own_type, 0, Serving::as_is});
    return rows;
}

std::optional<std::string_view> core_type_for_target(std::string_view target) {
    for (const TargetMapping& row : kTargetMappings)
        if (row.target == target && row.reading != Reading::never) return row.type;
    if (privacy_marker_named(target)) return target;
    return std::nullopt;
}

// Any text type may answer a text target; the type says how the bytes are written.
const ReplyKind kTextReply{{"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8", "text/plain"}, 8};

}  // namespace

std::string text_of_reply(std::string_view reply_type, std::string bytes) {
    if (reply_type == kString) return unicode::is_ascii(bytes) ? std::move(bytes) : unicode::latin1_to_utf8(bytes);
    if (!unicode::utf8_problem(bytes)) return bytes;
    return unicode::decode_utf8_lossy(bytes);
}

std::vector<std::string> core_types_for_targets(const std::vector<std::string>& targets) {
    std::vector<std::string> types;
    for (const auto& target : targets) {
        auto type = core_type_for_target(target);
        if (!type) continue;
        if (std::find(types.begin(), types.end(), *type) == types.end()) types.emplace_back(*type);
    }
    return types;
}

std::vector<std::string> targets_for_core_type(std::string_view type) {
    std::vector<std::string> targets;
    for (const TargetMapping& row : mappings_of(type)) targets.emplace_back(row.target);
    return targets;
}

std::optional<std::string> first_file_uri(std::string_view uri_list) {
    // The list ends at a NUL, as the lists of C programs do.
    std::string list(uri_list.substr(0, uri_list.find('\0')));
    gchar** uris = g_uri_list_extract_uris(list.c_str());
    std::optional<std::string> first;
    for (gchar** uri = uris; uri && *uri && !first; ++uri)
        if (g_ascii_strncasecmp(*uri, "file://", 7) == 0) first.emplace(*uri);
    g_strfreev(uris);
    return first;
}

// What the program put on the clipboard; its owner serves it until another owner comes.
struct OwnedContent {
    std::string type;
    std::shared_ptr<const std::string> bytes;
};

struct X11Pasteboard::Shared {
    GtkClipboard* clipboard = nullptr;
    gulong owner_change_handler = 0;
    std::atomic<std::int64_t> change_count{0};

    // The content served while we own the selection; main thread only.
    std::unique_ptr<X11SelectionOwner> owner;
    std::shared_ptr<const OwnedContent> owned;
    std::string declared_type;

    // The offer read last, for the change count at which it was read; shared, not copied.
    Guarded<std::optional<std::pair<std::int64_t, std::shared_ptr<const TargetOffer>>>> offer_seen;
    // The offer whose types were last answered: the one whose markers the caller has seen.
    Guarded<std::shared_ptr<const TargetOffer>> offer_listed;

    // Why a read failed, the first since the capture road last asked.
    Guarded<std::optional<std::string>> read_failure;
    // The longest reply read (0: no bound).
    std::atomic<std::size_t> read_limit{0};
    std::unique_ptr<X11SelectionReader> reader;
};

namespace {

using Shared = X11Pasteboard::Shared;

void on_owner_change(GtkClipboard*, GdkEventOwnerChange* event, gpointer data) {
    auto* shared = static_cast<Shared*>(data);
    // An owner among our own windows is our own write; any other owner ends what we served.
    bool ours = event && event->owner && gdk_window_get_window_type(event->owner) != GDK_WINDOW_FOREIGN;
    if (!ours) shared->owned = nullptr;
    shared->change_count.fetch_add(1);
}

// What we serve ourselves, read without a trip through X.
std::optional<OwnedContent> owned_copy(Shared& shared) {
    std::optional<OwnedContent> copy;
    run_on_main_loop([&] {
        if (shared.owned) copy = OwnedContent{shared.owned->type, shared.owned->bytes};
    });
    return copy;
}

// A failed read leaves why for the capture road; the first since it last asked is kept.
void note_failure(Shared& shared, const std::string& why) {
    auto failure = shared.read_failure.lock();
    if (!*failure) *failure = why;
}

// The current owner's offer; an unreadable one offers nothing.
std::shared_ptr<const TargetOffer> read_offer(Shared& shared) {
    std::int64_t count = shared.change_count.load();
    {
        auto seen = shared.offer_seen.lock();
        if (*seen && (*seen)->first == count) return (*seen)->second;
    }
    auto offer = shared.reader->targets();
    if (!offer) {
        note_failure(shared, offer.error());
        return std::make_shared<const TargetOffer>();
    }
    auto kept = std::make_shared<const TargetOffer>(std::move(*offer));
    shared.offer_seen.lock()->emplace(count, kept);
    return kept;
}

bool offered(const TargetOffer& offer, std::string_view target) {
    return std::find(offer.targets.begin(), offer.targets.end(), target) != offer.targets.end();
}

// The offer a read takes its content from. An owner that came after the types
// were answered and marks its copy private is not read: its marker was never seen.
std::shared_ptr<const TargetOffer> offer_to_read(Shared& shared) {
    auto offer = read_offer(shared);
    if (offer == *shared.offer_listed.lock()) return offer;
    for (const std::string& type : core_types_for_targets(offer->targets)) {
        if (privacy_marker_named(type)) {
            note_failure(shared, "the clipboard's owner changed after its types were read, to one that marks its copy private");
            return std::make_shared<const TargetOffer>();
        }
    }
    return offer;
}

// One target's reply from the owner whose offer it is; a failure is noted.
template <class Bytes>
std::optional<ReadReply<Bytes>> read_from(Shared& shared, const TargetOffer& offer, std::string_view target,
                                          const ReplyKind& kind) {
    ReplyKind bounded = kind;
    if (std::size_t limit = shared.read_limit.load(); limit && (!kind.max_bytes || kind.max_bytes > limit))
        bounded.max_bytes = limit;
    auto reply = shared.reader->read<Bytes>(target, bounded, offer.owner);
    if (!reply) {
        note_failure(shared, reply.error());
        return std::nullopt;
    }
    return std::move(*reply);
}

ReplyKind own_type(std::string_view target) { return ReplyKind{{std::string(target)}, 8}; }

std::function<std::optional<SelectionReply>()> as_is(std::string type, std::shared_ptr<const std::string> bytes) {
    return [reply = SelectionReply{std::move(type), std::move(bytes)}] { return std::optional(reply); };
}

std::function<std::optional<SelectionReply>()> served_reply(const TargetMapping& row,
                                                            const std::shared_ptr<const std::string>& bytes) {
    std::string target(row.target);
    switch (row.serving) {
        case Serving::latin1:
        case Serving::compound_text:
            // The owner makes these forms itself from the UTF8_STRING text, off the main thread.
            return {};
        case Serving::uri_list:
            return as_is(target, std::make_shared<const std::string>(*bytes + "\r\n"));
        case Serving::gnome_copied_files:
            return as_is(target, std::make_shared<const std::string>("copy\n" + *bytes));
        case Serving::as_is:
            break;
    }
    return as_is(target, bytes);
}

// Each target of a written type with its reply; the bytes are shared by every request.
std::vector<ServedTarget> served_targets(const OwnedContent& content) {
    std::vector<ServedTarget> served;
    for (const TargetMapping& row : mappings_of(content.type))
        served.push_back({std::string(row.target), served_reply(row, content.bytes)});
    return served;
}

}  // namespace

X11Pasteboard::X11Pasteboard(ReadLimits read_limits) : shared_(std::make_shared<Shared>()) {
    shared_->reader = std::make_unique<X11SelectionReader>(read_limits, gdk_display_get_name(gdk_display_get_default()));
    shared_->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Connecting owner-change makes GDK ask the server (XFixes) for every owner change, by any client.
    shared_->owner_change_handler =
        g_signal_connect(shared_->clipboard, "owner-change", G_CALLBACK(on_owner_change), shared_.get());
    shared_->owner = std::make_unique<X11SelectionOwner>([shared = shared_.get()] { shared->owned = nullptr; });
}

X11Pasteboard::~X11Pasteboard() {
    // Never waits: the loop may have ended already.
    auto shared = shared_;
    post_to_main_loop([shared] {
        g_signal_handler_disconnect(shared->clipboard, shared->owner_change_handler);
        shared->owner.reset();
    });
}

std::int64_t X11Pasteboard::change_count() { return shared_->change_count.load(); }

std::vector<std::string> X11Pasteboard::types() {
    if (auto owned = owned_copy(*shared_)) return {owned->type};
    auto offer = read_offer(*shared_);
    *shared_->offer_listed.lock() = offer;
    return core_types_for_targets(offer->targets);
}

std::optional<std::string> X11Pasteboard::string_for_type(std::string_view type) {
    if (auto owned = owned_copy(*shared_)) {
        if (owned->type != type) return std::nullopt;
        return *owned->bytes;
    }
    std::vector<TargetMapping> rows = mappings_of(type);
    std::erase_if(rows, [](const TargetMapping& row) {
        return row.reading != Reading::text && row.reading != Reading::first_file;
    });
    if (rows.empty()) {
        auto bytes = data_for_type(type);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.read_rank < b.read_rank; });
    auto offer = offer_to_read(*shared_);
    for (const TargetMapping& row : rows) {
        if (!offered(*offer, row.target)) continue;
        if (row.reading == Reading::first_file) {
            auto reply = read_from<std::string>(*shared_, *offer, row.target, own_type(row.target));
            if (!reply) return std::nullopt;
            return first_file_uri(reply->bytes);
        }
        auto reply = read_from<std::string>(*shared_, *offer, row.target, kTextReply);
        if (reply) return text_of_reply(reply->type, std::move(reply->bytes));
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> X11Pasteboard::data_for_type(std::string_view type) {
    if (auto owned = owned_copy(*shared_)) {
        if (owned->type != type) return std::nullopt;
        return std::vector<std::uint8_t>(owned->bytes->begin(), owned->bytes->end());
    }
    auto offer = offer_to_read(*shared_);
    for (const TargetMapping& row : mappings_of(type)) {
        if (!offered(*offer, row.target)) continue;
        if (auto reply = read_from<std::vector<std::uint8_t>>(*shared_, *offer, row.target, own_type(row.target)))
            return std::move(reply->bytes);
    }
    return std::nullopt;
}

std::optional<std::string> X11Pasteboard::take_read_failure() {
    return std::exchange(*shared_->read_failure.lock(), std::nullopt);
}

void X11Pasteboard::limit_reads(std::size_t largest_bytes) { shared_->read_limit.store(largest_bytes); }

void X11Pasteboard::declare_type(std::string_view type) {
    std::string declared(type);
    auto shared = shared_;
    run_on_main_loop([&] { shared->declared_type = declared; });
}

bool X11Pasteboard::set_string(std::string_view type, std::string_view text) {
    return set_data(type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool X11Pasteboard::set_data(std::string_view type, std::span<const std::uint8_t> bytes) {
    bool taken = false;
    auto shared = shared_;
    auto content = std::make_shared<const OwnedContent>(
        OwnedContent{std::string(type), std::make_shared<const std::string>(bytes.begin(), bytes.end())});
    run_on_main_loop([&] {
        if (shared->declared_type != type) return;
        taken = shared->owner->take(served_targets(*content));
        if (taken) shared->owned = content;
    });
    return taken;
}

}  // namespace pastorium::platform::linux_shell
