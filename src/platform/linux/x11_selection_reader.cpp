/*
 * Reads the CLIPBOARD selection from another X client over a connection of its own, opened by the
 * constructor, which interns CLIPBOARD, INCR and the reply property and, where XFixes is present,
 * subscribes to notices of CLIPBOARD's owner changing. Every read goes through read_reply: it
 * counts owner changes so far, creates a throwaway TransferWindow, sends ConvertSelection and
 * feeds the SelectionNotify answer, any INCR chunks and owner notices to a SelectionReceipt until
 * that receipt ends or the connection fails. The owner_changes counter ties reads together:
 * targets() records the count it saw in the offer, and a later read given that count is refused if
 * the owner changed in between. Each read or targets call holds what connection_.lock() returns
 * for its whole length.
 */
#include "platform/linux/x11_selection_reader.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_set>

namespace pastorium::platform::linux_shell {
namespace {

using Clock = std::chrono::steady_clock;

// xcb hands out replies and events in malloc'd memory that must be released with free, so XcbReply
// wraps them in a unique_ptr that does so.
struct FreeWithC {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeWithC>;

// The property on our own window that the owner writes the reply into.
constexpr std::string_view kReplyProperty = "PASTORIUM_SELECTION";

// Target names are asked this many at a time, and no more are asked once
// this many bytes of names came back: a few hostile names cost little.
constexpr std::size_t kNamesAskedAtOnce = 64;
// 4 * 1024 * 1024 = 4194304 bytes; the budget is checked before each reply, so the total can pass
// it by at most the one name that crosses it.
constexpr std::size_t kNameBytesAsked = 4 * 1024 * 1024;

// Whole seconds read as seconds, anything else as milliseconds: 5000 ms gives "5 s", 1500 ms gives
// "1500 ms".
std::string period_text(std::chrono::milliseconds period) {
    if (period.count() % 1000 == 0) return std::to_string(period.count() / 1000) + " s";
    return std::to_string(period.count()) + " ms";
}

}  // namespace

struct X11SelectionReader::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    // Cache of atoms interned by name; std::less<> lets find take a string_view without building a
    // string.
    std::map<std::string, xcb_atom_t, std::less<>> atoms;
    // The event code of XFixes' selection notices; none without the extension.
    std::optional<std::uint8_t> owner_notice_code;
    // Changes of CLIPBOARD's owner seen so far.
    std::uint64_t owner_changes = 0;

    // xcb_connect returns a connection object even when connecting failed, and disconnecting
    // releases it in that case too.
    ~Connection() {
        if (xcb) xcb_disconnect(xcb);
    }

    // Interns with only_if_exists 0, so the server creates an unknown name; a failed reply gives
    // XCB_ATOM_NONE and caches nothing, so the next call asks again.
    xcb_atom_t intern(std::string_view name) {
        if (auto found = atoms.find(name); found != atoms.end()) return found->second;
        auto cookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(name.size()), name.data());
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookie, nullptr));
        if (!reply) return XCB_ATOM_NONE;
        atoms.emplace(std::string(name), reply->atom);
        return reply->atom;
    }

    // Reverse lookup by linear search, covering only atoms this connection interned itself.
    std::optional<std::string> known_name(xcb_atom_t atom) const {
        for (const auto& [name, known] : atoms)
            if (known == atom) return name;
        return std::nullopt;
    }

    // For messages: an owner's long name is not repeated.
    std::string atom_name(xcb_atom_t atom) {
        if (atom == XCB_ATOM_NONE) return "None";
        if (auto known = known_name(atom)) return *known;
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(xcb, xcb_get_atom_name(xcb, atom), nullptr));
        auto length = reply ? static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())) : 0;
        // A failed lookup and a name over kLongestTargetName both print as the number, e.g. "atom
        // 523".
        if (!reply || length > kLongestTargetName) return "atom " + std::to_string(atom);
        return std::string(xcb_get_atom_name_name(reply.get()), length);
    }

    // Asks for the reply property whole, deleting it, which asks an INCR owner for the next chunk.
    xcb_get_property_cookie_t ask_property(xcb_window_t window) {
        // The length is counted in 32-bit units, so UINT32_MAX / 4 units ask for every byte a
        // property can hold.
        return xcb_get_property(xcb, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    }

    // The server's own notice (never one another client sent) that CLIPBOARD changed owner.
    const xcb_xfixes_selection_notify_event_t* owner_notice(const xcb_generic_event_t& event) const {
        // The whole response_type is compared, send-event bit included, so an event carrying that
        // bit never matches the extension's code.
        if (!owner_notice_code || event.response_type != *owner_notice_code) return nullptr;
        const auto* notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(&event);
        return notice->selection == clipboard ? notice : nullptr;
    }

    // Counts every owner change the server made up to now: its answer comes
    // after every event it sent before, and the events read on the way are
    // queued. What was queued before is of transfers that are over.
    void catch_up() {
        // The GetSelectionOwner reply itself is only a round-trip marker and is freed unread;
        // every other event already queued is dropped after being checked for owner notices.
        free(xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, clipboard), nullptr));
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(xcb)})
            if (owner_notice(*event)) ++owner_changes;
    }

    // The names of the distinct atoms, in order, each asked of the server once;
    // long names and atoms that name nothing are left out.
    std::vector<std::string> target_names(std::span<const xcb_atom_t> offered) {
        // Duplicates and None are dropped before anything is sent, so repeated atoms cost nothing.
        std::vector<xcb_atom_t> distinct;
        std::unordered_set<xcb_atom_t> seen;
        for (xcb_atom_t atom : offered)
            if (atom != XCB_ATOM_NONE && seen.insert(atom).second) distinct.push_back(atom);
        // names is indexed like distinct; cached names are filled in first and only the rest go to
        // the server.
        std::vector<std::optional<std::string>> names(distinct.size());
        std::vector<std::size_t> unknown;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            names[i] = known_name(distinct[i]);
            if (!names[i]) unknown.push_back(i);
        }
        std::size_t name_bytes = 0;
        // Each batch sends all its requests before waiting on any reply, so it costs one round
        // trip; 150 unknown atoms go as 0–63, 64–127 and 128–149, and no new batch starts once the
        // byte budget is reached.
        for (std::size_t start = 0; start < unknown.size() && name_bytes < kNameBytesAsked;
             start += kNamesAskedAtOnce) {
            std::size_t end = std::min(start + kNamesAskedAtOnce, unknown.size());
            std::vector<xcb_get_atom_name_cookie_t> cookies;
            for (std::size_t i = start; i < end; ++i) cookies.push_back(xcb_get_atom_name(xcb, distinct[unknown[i]]));
            for (std::size_t i = start; i < end; ++i) {
                auto cookie = cookies[i - start];
                if (name_bytes >= kNameBytesAsked) {
                    // Replies already requested but no longer wanted are discarded so xcb does not
                    // keep them queued.
                    xcb_discard_reply(xcb, cookie.sequence);
                    continue;
                }
                xcb_generic_error_t* error = nullptr;
                XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(xcb, cookie, &error));
                // Any error is freed and the atom left unnamed.
                std::free(error);
                if (!name) continue;
                auto length = static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get()));
                // Names too long to keep still count against the budget.
                name_bytes += length;
                if (length <= kLongestTargetName) names[unknown[i]].emplace(xcb_get_atom_name_name(name.get()), length);
            }
        }
        // Order of first appearance is kept; atoms left unnamed are dropped, so the result can be
        // shorter than the distinct atoms.
        std::vector<std::string> kept;
        for (auto& name : names)
            if (name) kept.push_back(std::move(*name));
        return kept;
    }
};

namespace {

// A window of our own for one transfer: whatever the owner sends after we
// gave up lands on a window that is gone.
class TransferWindow {
public:
    // An input-only 1×1 child of the root that selects PropertyChange, so the owner's writes to
    // the reply property raise PropertyNotify here.
    explicit TransferWindow(X11SelectionReader::Connection& connection) : connection_(connection) {
        window_ = xcb_generate_id(connection.xcb);
        const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(connection.xcb, XCB_COPY_FROM_PARENT, window_, connection.root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
    }
    // Flushing sends the destroy at once, even when no other request follows.
    ~TransferWindow() {
        xcb_destroy_window(connection_.xcb, window_);
        xcb_flush(connection_.xcb);
    }
    TransferWindow(const TransferWindow&) = delete;
    TransferWindow& operator=(const TransferWindow&) = delete;
    xcb_window_t id() const { return window_; }

private:
    X11SelectionReader::Connection& connection_;
    xcb_window_t window_;
};

// The byte span points into the reply, so the result is valid only while that reply lives;
// read_reply passes it on before the reply is freed.
ReceivedProperty received(const xcb_get_property_reply_t& property) {
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(&property));
    auto size = static_cast<std::size_t>(xcb_get_property_value_length(&property));  // in bytes
    return {property.type, property.format, {data, size}};
}

// Turns the receipt's failure into a message; Failure::none and any unlisted value fall through to
// a generic one.
template <class Bytes>
std::string failure_text(const SelectionReceipt<Bytes>& receipt, X11SelectionReader::Connection& connection,
                         const std::string& target, const ReplyKind& kind, const ReadLimits& limits) {
    using Failure = typename SelectionReceipt<Bytes>::Failure;
    switch (receipt.failure()) {
        case Failure::refused:
            return "the clipboard's owner refused " + target;
        case Failure::wrong_kind:
            return target + " came back as " + connection.atom_name(receipt.unexpected_type()) + "/" +
                   std::to_string(receipt.unexpected_format());
        case Failure::type_changed:
            return target + " came back in chunks of " + connection.atom_name(receipt.first_type()) + " and then of " +
                   connection.atom_name(receipt.unexpected_type());
        case Failure::empty:
            return target + " came back empty of any type";
        case Failure::too_large:
            return target + " came back longer than " + std::to_string(kind.max_bytes) + " bytes";
        case Failure::overwritten:
            return "the clipboard's owner wrote over its reply to " + target + " before it was taken";
        case Failure::stalled:
            return "the clipboard's owner made no progress on " + target + " for " + period_text(limits.no_progress);
        case Failure::too_long:
            return "the clipboard's owner took longer than " + period_text(limits.total) + " over " + target;
        case Failure::owner_changed:
            return "the clipboard's owner changed while " + target + " was read";
        case Failure::owner_gone:
            return "the clipboard's owner went away while " + target + " was read";
        case Failure::none:
            break;
    }
    return "the read of " + target + " failed";
}

// `owner`: the owner the read must be from (an offer's), if any; `answered_by`
// is set to the owner the read went to.
template <class Bytes>
Result<ReadReply<Bytes>> read_reply(X11SelectionReader::Connection& connection, std::string_view target,
                                    const ReplyKind& kind, std::optional<std::uint64_t> owner,
                                    const ReadLimits& limits, std::uint64_t* answered_by = nullptr) {
    xcb_connection_t* xcb = connection.xcb;
    const std::string lost = "the connection to the X display is lost";
    // A connection already broken is reported before anything is sent.
    if (xcb_connection_has_error(xcb)) return make_error(lost);
    const std::string target_name(target);
    // Owner changes are brought up to date before the comparison: if targets were read at count 3
    // and the owner changed since, the count is 4 and the read is refused.
    connection.catch_up();
    if (owner && *owner != connection.owner_changes)
        return make_error("the clipboard's owner changed after its targets were read");
    if (answered_by) *answered_by = connection.owner_changes;
    xcb_atom_t target_atom = connection.intern(target);
    // Expected types are interned in kind.types' order, so the receipt's type_index indexes
    // kind.types directly.
    ExpectedReply expected{{}, kind.format, kind.max_bytes};
    for (const auto& type : kind.types) expected.types.push_back(connection.intern(type));

    // The window lives for this call only and is destroyed on every return path.
    TransferWindow window(connection);
    xcb_convert_selection(xcb, window.id(), connection.clipboard, target_atom, connection.property,
                          XCB_CURRENT_TIME);
    // Flushed so the request reaches the owner before the loop starts waiting.
    xcb_flush(xcb);
    SelectionReceipt<Bytes> receipt(std::move(expected), connection.incr, limits, Clock::now());

    // Events read while a property was read wait here, to be handled in order.
    std::deque<XcbReply<xcb_generic_event_t>> pending;
    // Reads the property and tells whether it got a new value before the read
    // took it: only an owner that does not wait for the deletion writes then.
    auto take_property = [&](bool& written_again) {
        // The property reply is waited for first, so every notify the server sent before answering
        // is already queued when the queue is drained into pending.
        auto cookie = connection.ask_property(window.id());
        XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(xcb, cookie, nullptr));
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(xcb)}) pending.push_back(std::move(event));
        std::vector<std::uint32_t> new_values;
        for (const auto& event : pending) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == window.id() && notify->atom == connection.property &&
                notify->state == XCB_PROPERTY_NEW_VALUE)
                new_values.push_back(event->full_sequence);
        }
        // Only new-value notifies of our property on this window count; their full sequences are
        // compared with the GetProperty request's sequence.
        written_again = written_before_taken(cookie.sequence, new_values);
        return property;
    };

    std::optional<std::string> failure;
    while (!failure) {
        // The receipt is given the current time before every event, so its stall and total limits
        // end the loop even while events keep coming.
        receipt.check(Clock::now());
        if (receipt.ended()) break;
        XcbReply<xcb_generic_event_t> event;
        // Events held back during a property read go first, keeping server order.
        if (!pending.empty()) {
            event = std::move(pending.front());
            pending.pop_front();
        } else {
            event.reset(xcb_poll_for_event(xcb));
        }
        if (!event) {
            if (xcb_connection_has_error(xcb)) {
                failure = lost;
                break;
            }
            // With no event, the wait lasts until the receipt's deadline, rounded up so it does
            // not spin just short of it: 2.3 ms left waits 3 ms; once past the deadline the wait
            // is 0 and the next check ends the read.
            auto left = receipt.deadline() - Clock::now();
            pollfd descriptor{xcb_get_file_descriptor(xcb), POLLIN, 0};
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(left, Clock::duration::zero()));
            (void)poll(&descriptor, 1, static_cast<int>(wait.count()));
            continue;
        }
        if (const auto* notice = connection.owner_notice(*event)) {
            ++connection.owner_changes;
            // A new owner and a vanished owner are told apart: any subtype other than
            // SetSelectionOwner means the owner's window was destroyed or its client closed.
            if (notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) receipt.owner_changed();
            else receipt.owner_gone();
            continue;
        }
        // The send-event bit is masked off because an owner delivers SelectionNotify with
        // SendEvent.
        switch (event->response_type & 0x7f) {
            case XCB_SELECTION_NOTIFY: {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                using State = typename SelectionReceipt<Bytes>::State;
                // Notifies for other windows, or arriving once the answer is in, are ignored.
                if (notify->requestor != window.id() || receipt.state() != State::awaiting_answer) break;
                // A property of None is the owner's refusal.
                if (notify->property == XCB_ATOM_NONE) {
                    receipt.answer(std::nullopt, Clock::now());
                    break;
                }
                bool written_again = false;
                auto property = take_property(written_again);
                if (!property) failure = "the reply to " + target_name + " could not be read";
                else if (written_again) receipt.overwritten();
                else receipt.answer(received(*property), Clock::now());
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                using State = typename SelectionReceipt<Bytes>::State;
                // PropertyNotify matters only during INCR, and only a new value of our property on
                // this window.
                if (receipt.state() != State::receiving_chunks || notify->window != window.id() ||
                    notify->atom != connection.property || notify->state != XCB_PROPERTY_NEW_VALUE)
                    break;
                bool written_again = false;
                auto chunk = take_property(written_again);
                if (!chunk) failure = "a chunk of " + target_name + " could not be read";
                else if (written_again) receipt.overwritten();
                else receipt.chunk(received(*chunk), Clock::now());
                break;
            }
            default:
                break;
        }
    }
    // Owner changes among the events read meanwhile count; those still unread
    // are counted by the next read's catch-up.
    for (const auto& event : pending)
        if (connection.owner_notice(*event)) ++connection.owner_changes;
    if (failure) return make_error(*failure);
    if (receipt.failure() != SelectionReceipt<Bytes>::Failure::none)
        return make_error(failure_text(receipt, connection, target_name, kind, limits));
    // type_index picks the name from kind.types by the interned-order match above.
    return ReadReply<Bytes>{kind.types[receipt.type_index()], receipt.take_bytes()};
}

}  // namespace

// Every early return leaves connection_ empty and the local Connection destroyed, so later reads
// report that there is no display.
X11SelectionReader::X11SelectionReader(ReadLimits limits, const std::string& display_name) : limits_(limits) {
    auto connection = std::make_unique<Connection>();
    int screen_number = 0;
    connection->xcb = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
    if (xcb_connection_has_error(connection->xcb)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    // Steps to the default screen's entry; a screen number past the list leaves rem at 0.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    connection->root = screens.data->root;
    connection->clipboard = connection->intern("CLIPBOARD");
    connection->incr = connection->intern("INCR");
    connection->property = connection->intern(kReplyProperty);
    // XCB_ATOM_NONE is 0, so any failed intern ends setup here.
    if (!connection->clipboard || !connection->incr || !connection->property) return;
    // Without XFixes a read still ends by its limits.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection->xcb, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // Version negotiation must come before any other XFixes request.
        auto version = xcb_xfixes_query_version(connection->xcb, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
        XcbReply<xcb_xfixes_query_version_reply_t> agreed(
            xcb_xfixes_query_version_reply(connection->xcb, version, nullptr));
        if (agreed) {
            xcb_xfixes_select_selection_input(connection->xcb, connection->root, connection->clipboard,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            // XFixes event codes are offsets from the extension's first_event as the server
            // assigned it.
            connection->owner_notice_code = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        }
    }
    *connection_.lock() = std::move(connection);
}

X11SelectionReader::~X11SelectionReader() = default;

template <class Bytes>
Result<ReadReply<Bytes>> X11SelectionReader::read(std::string_view target, const ReplyKind& kind,
                                                  std::optional<std::uint64_t> owner) {
    // The lock is held across the whole read, so reads on one reader run one at a time.
    auto held = connection_.lock();
    Connection* connection = held->get();
    if (!connection) return make_error("no X display to read the clipboard from");
    return read_reply<Bytes>(*connection, target, kind, owner, limits_);
}

// read is defined here, so both byte types it is used with are instantiated explicitly.
template Result<ReadReply<std::string>> X11SelectionReader::read(std::string_view, const ReplyKind&,
                                                                 std::optional<std::uint64_t>);
template Result<ReadReply<std::vector<std::uint8_t>>> X11SelectionReader::read(std::string_view, const ReplyKind&,
                                                                               std::optional<std::uint64_t>);

Result<TargetOffer> X11SelectionReader::targets() {
    auto held = connection_.lock();
    Connection* connection = held->get();
    if (!connection) return make_error("no X display to read the clipboard from");
    TargetOffer offer;
    // TARGETS must come back as ATOM in 32-bit items, at most kMostTargets of them; answered_by
    // records in offer.owner the owner count the read went to.
    auto reply = read_reply<std::vector<std::uint8_t>>(*connection, "TARGETS",
                                                       ReplyKind{{"ATOM"}, 32, kMostTargets * sizeof(xcb_atom_t)},
                                                       std::nullopt, limits_, &offer.owner);
    if (!reply) return std::move(reply).take_error();
    // Trailing bytes short of a whole atom are dropped: 10 bytes give 2 atoms.
    std::vector<xcb_atom_t> atoms(reply->bytes.size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), reply->bytes.data(), atoms.size() * sizeof(xcb_atom_t));
    offer.targets = connection->target_names(atoms);
    return offer;
}

}  // namespace pastorium::platform::linux_shell
