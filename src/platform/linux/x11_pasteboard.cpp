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

constexpr std::string_view kUtf8String = "UTF8_STRING";
constexpr std::string_view kTextPlainUtf8 = "text/plain;charset=utf-8";
constexpr std::string_view kTextPlain = "text/plain";
constexpr std::string_view kString = "STRING";
constexpr std::string_view kText = "TEXT";
constexpr std::string_view kUriList = "text/uri-list";
constexpr std::string_view kGnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

// Text targets in the order the program prefers them when reading.
constexpr std::string_view kTextTargets[] = {kUtf8String, kTextPlainUtf8, kTextPlain, kString};

std::optional<std::string_view> core_type_for_target(std::string_view target) {
    for (std::string_view text : kTextTargets)
        if (target == text) return kPasteboardTypeText;
    if (target == "image/png") return kPasteboardTypePng;
    if (target == "image/tiff") return kPasteboardTypeTiff;
    if (target == kUriList) return kPasteboardTypeFileUrl;
    if (target == kPasswordManagerHint) return kPrivacyMarkerTypes[0];
    if (privacy_marker_named(target)) return target;
    return std::nullopt;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Any text type may answer a text target; the type says how the bytes are written.
const ReplyKind kTextReply{{std::string(kUtf8String), std::string(kString), std::string(kText),
                            std::string(kTextPlainUtf8), std::string(kTextPlain)},
                           8};

}  // namespace

std::string text_of_reply(std::string_view reply_type, std::string bytes) {
    if (reply_type == kString) return unicode::is_ascii(bytes) ? std::move(bytes) : latin1_to_utf8(bytes);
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
    if (type == kPasteboardTypeText)
        return {std::string(kUtf8String), std::string(kTextPlainUtf8), std::string(kString), std::string(kText),
                std::string(kTextPlain)};
    if (type == kPasteboardTypeFileUrl) return {std::string(kUriList), std::string(kGnomeCopiedFiles)};
    if (type == kPasteboardTypePng) return {"image/png"};
    if (type == kPasteboardTypeTiff) return {"image/tiff"};
    if (type == kPrivacyMarkerTypes[0]) return {std::string(kPasswordManagerHint), std::string(type)};
    return {std::string(type)};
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

    // The targets read last, for the change count at which they were read.
    Guarded<std::optional<std::pair<std::int64_t, std::vector<std::string>>>> targets_seen;

    // Why a read failed, the first since the capture road last asked.
    Guarded<std::optional<std::string>> read_failure;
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

std::vector<std::string> read_targets(Shared& shared) {
    std::int64_t count = shared.change_count.load();
    {
        auto seen = shared.targets_seen.lock();
        if (*seen && (*seen)->first == count) return (*seen)->second;
    }
    auto targets = shared.reader->targets();
    if (!targets) {
        note_failure(shared, targets.error());
        return {};
    }
    shared.targets_seen.lock()->emplace(count, *targets);
    return *targets;
}

bool offered(const std::vector<std::string>& targets, std::string_view target) {
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

// A reply made once, when first asked for, and kept while the content is served.
std::function<std::optional<SelectionReply>()> made_once(std::function<std::optional<SelectionReply>()> make) {
    auto kept = std::make_shared<std::optional<std::optional<SelectionReply>>>();
    return [kept, make = std::move(make)]() {
        if (!*kept) *kept = make();
        return **kept;
    };
}

std::function<std::optional<SelectionReply>()> as_is(std::string type, std::shared_ptr<const std::string> bytes) {
    return [reply = SelectionReply{std::move(type), std::move(bytes)}] { return std::optional(reply); };
}

// STRING is Latin-1 in GDK's form of it (other characters as \uXXXX escapes), up to the first NUL.
std::optional<SelectionReply> latin1_reply(const std::string& text) {
    gchar* latin1 = gdk_utf8_to_string_target(text.c_str());
    if (!latin1) return std::nullopt;
    auto bytes = std::make_shared<const std::string>(latin1);
    g_free(latin1);
    return SelectionReply{std::string(kString), std::move(bytes)};
}

// TEXT is compound text as GTK gives it, else STRING.
std::optional<SelectionReply> compound_text_reply(const std::string& text) {
    GdkAtom encoding = GDK_NONE;
    gint format = 0;
    guchar* converted = nullptr;
    gint length = 0;
    if (gdk_x11_display_utf8_to_compound_text(gdk_display_get_default(), text.c_str(), &encoding, &format, &converted,
                                              &length)) {
        std::optional<SelectionReply> reply;
        gchar* type = gdk_atom_name(encoding);
        if (format == 8 && type)
            reply = SelectionReply{type, std::make_shared<const std::string>(reinterpret_cast<char*>(converted),
                                                                              static_cast<std::size_t>(length))};
        g_free(type);
        gdk_x11_free_compound_text(converted);
        if (reply) return reply;
    }
    return latin1_reply(text);
}

// Each target of a written type with its reply; the bytes are shared by every request.
std::vector<ServedTarget> served_targets(const OwnedContent& content) {
    std::vector<ServedTarget> served;
    const auto& bytes = content.bytes;
    for (auto& target : targets_for_core_type(content.type)) {
        std::function<std::optional<SelectionReply>()> reply;
        if (content.type == kPasteboardTypeText && target == kString)
            reply = made_once([bytes] { return latin1_reply(*bytes); });
        else if (content.type == kPasteboardTypeText && target == kText)
            reply = made_once([bytes] { return compound_text_reply(*bytes); });
        else if (content.type == kPasteboardTypeFileUrl && target == kGnomeCopiedFiles)
            reply = as_is(target, std::make_shared<const std::string>("copy\n" + *bytes));
        else if (content.type == kPasteboardTypeFileUrl)
            reply = as_is(target, std::make_shared<const std::string>(*bytes + "\r\n"));
        else
            reply = as_is(target, bytes);
        served.push_back({std::move(target), std::move(reply)});
    }
    return served;
}

}  // namespace

X11Pasteboard::X11Pasteboard(std::chrono::milliseconds read_timeout) : shared_(std::make_shared<Shared>()) {
    shared_->reader = std::make_unique<X11SelectionReader>(read_timeout, gdk_display_get_name(gdk_display_get_default()));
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
    return core_types_for_targets(read_targets(*shared_));
}

std::optional<std::string> X11Pasteboard::string_for_type(std::string_view type) {
    if (auto owned = owned_copy(*shared_)) {
        if (owned->type != type) return std::nullopt;
        return *owned->bytes;
    }
    if (type == kPasteboardTypeText) {
        auto targets = read_targets(*shared_);
        for (std::string_view target : kTextTargets) {
            if (!offered(targets, target)) continue;
            auto reply = shared_->reader->read<std::string>(target, kTextReply);
            if (!reply) {
                note_failure(*shared_, reply.error());
                continue;
            }
            return text_of_reply(reply->type, std::move(reply->bytes));
        }
        return std::nullopt;
    }
    if (type == kPasteboardTypeFileUrl) {
        if (!offered(read_targets(*shared_), kUriList)) return std::nullopt;
        auto reply = shared_->reader->read<std::string>(kUriList, ReplyKind{{std::string(kUriList)}, 8});
        if (!reply) {
            note_failure(*shared_, reply.error());
            return std::nullopt;
        }
        return first_file_uri(reply->bytes);
    }
    auto bytes = data_for_type(type);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<std::uint8_t>> X11Pasteboard::data_for_type(std::string_view type) {
    if (auto owned = owned_copy(*shared_)) {
        if (owned->type != type) return std::nullopt;
        return std::vector<std::uint8_t>(owned->bytes->begin(), owned->bytes->end());
    }
    auto targets = read_targets(*shared_);
    for (const auto& target : targets_for_core_type(type)) {
        if (!offered(targets, target)) continue;
        auto reply = shared_->reader->read<std::vector<std::uint8_t>>(target, ReplyKind{{target}, 8});
        if (!reply) {
            note_failure(*shared_, reply.error());
            continue;
        }
        return std::move(reply->bytes);
    }
    return std::nullopt;
}

std::optional<std::string> X11Pasteboard::take_read_failure() {
    return std::exchange(*shared_->read_failure.lock(), std::nullopt);
}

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
