#include "platform/linux/x11_selection_reader.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace pastorium::platform::linux_shell {
namespace {

using Clock = std::chrono::steady_clock;

struct FreeWithC {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeWithC>;

// The property on our own window that the owner writes the reply into.
constexpr std::string_view kReplyProperty = "PASTORIUM_SELECTION";

std::string period_text(std::chrono::milliseconds period) {
    if (period.count() % 1000 == 0) return std::to_string(period.count() / 1000) + " s";
    return std::to_string(period.count()) + " ms";
}

void append_bytes(std::string& bytes, const std::uint8_t* data, std::size_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
}
void append_bytes(std::vector<std::uint8_t>& bytes, const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
}

}  // namespace

struct X11SelectionReader::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    std::map<std::string, xcb_atom_t, std::less<>> atoms;

    ~Connection() {
        if (xcb) xcb_disconnect(xcb);
    }

    xcb_atom_t intern(std::string_view name) {
        if (auto found = atoms.find(name); found != atoms.end()) return found->second;
        auto cookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(name.size()), name.data());
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookie, nullptr));
        if (!reply) return XCB_ATOM_NONE;
        atoms.emplace(std::string(name), reply->atom);
        return reply->atom;
    }

    std::string atom_name(xcb_atom_t atom) {
        for (const auto& [name, known] : atoms)
            if (known == atom) return name;
        if (atom == XCB_ATOM_NONE) return "None";
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(xcb, xcb_get_atom_name(xcb, atom), nullptr));
        if (!reply) return "atom " + std::to_string(atom);
        return std::string(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }

    // Reads the reply property whole and deletes it, which asks an INCR owner for the next chunk.
    XcbReply<xcb_get_property_reply_t> take_property(xcb_window_t window) {
        auto cookie = xcb_get_property(xcb, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
        return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(xcb, cookie, nullptr));
    }
};

namespace {

// A window of our own for one transfer: whatever the owner sends after we
// gave up lands on a window that is gone.
class TransferWindow {
public:
    explicit TransferWindow(X11SelectionReader::Connection& connection) : connection_(connection) {
        window_ = xcb_generate_id(connection.xcb);
        const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(connection.xcb, XCB_COPY_FROM_PARENT, window_, connection.root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
    }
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

}  // namespace

X11SelectionReader::X11SelectionReader(std::chrono::milliseconds no_progress_limit, const std::string& display_name)
    : no_progress_limit_(no_progress_limit) {
    auto connection = std::make_unique<Connection>();
    int screen_number = 0;
    connection->xcb = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
    if (xcb_connection_has_error(connection->xcb)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    connection->root = screens.data->root;
    connection->clipboard = connection->intern("CLIPBOARD");
    connection->incr = connection->intern("INCR");
    connection->property = connection->intern(kReplyProperty);
    if (!connection->clipboard || !connection->incr || !connection->property) return;
    *connection_.lock() = std::move(connection);
}

X11SelectionReader::~X11SelectionReader() = default;

template <class Bytes>
Result<ReadReply<Bytes>> X11SelectionReader::read(std::string_view target, const ReplyKind& kind) {
    auto held = connection_.lock();
    Connection* connection = held->get();
    if (!connection) return make_error("no X display to read the clipboard from");
    xcb_connection_t* xcb = connection->xcb;
    if (xcb_connection_has_error(xcb)) return make_error("the connection to the X display is lost");
    const std::string target_name(target);
    xcb_atom_t target_atom = connection->intern(target);
    std::vector<xcb_atom_t> accepted;
    for (const auto& type : kind.types) accepted.push_back(connection->intern(type));

    TransferWindow window(*connection);
    xcb_convert_selection(xcb, window.id(), connection->clipboard, target_atom, connection->property,
                          XCB_CURRENT_TIME);
    xcb_flush(xcb);

    ReadReply<Bytes> reply;
    bool incremental = false;
    bool typed = false;
    std::optional<std::string> failure;
    // One chunk (or the whole reply): the kind's type and format, else the transfer fails.
    auto take_chunk = [&](const xcb_get_property_reply_t& chunk) {
        std::size_t type_index = 0;
        while (type_index < accepted.size() && accepted[type_index] != chunk.type) ++type_index;
        if (type_index == accepted.size() || chunk.format != kind.format) {
            failure = target_name + " came back as " + connection->atom_name(chunk.type) + "/" +
                      std::to_string(chunk.format);
            return;
        }
        if (!typed) {
            reply.type = kind.types[type_index];
            typed = true;
        }
        auto size = static_cast<std::size_t>(xcb_get_property_value_length(&chunk));
        append_bytes(reply.bytes, static_cast<const std::uint8_t*>(xcb_get_property_value(&chunk)), size);
    };

    bool done = false;
    auto last_progress = Clock::now();
    while (!done && !failure) {
        XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(xcb));
        if (!event) {
            if (xcb_connection_has_error(xcb)) {
                failure = "the connection to the X display is lost";
                break;
            }
            auto left = last_progress + no_progress_limit_ - Clock::now();
            if (left <= Clock::duration::zero()) {
                failure = "the clipboard's owner made no progress on " + target_name + " for " +
                          period_text(no_progress_limit_);
                break;
            }
            pollfd descriptor{xcb_get_file_descriptor(xcb), POLLIN, 0};
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            (void)poll(&descriptor, 1, static_cast<int>(wait));
            continue;
        }
        switch (event->response_type & 0x7f) {
            case XCB_SELECTION_NOTIFY: {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                if (notify->requestor != window.id() || incremental) break;
                last_progress = Clock::now();
                if (notify->property == XCB_ATOM_NONE) {
                    failure = "the clipboard's owner refused " + target_name;
                    break;
                }
                auto property = connection->take_property(window.id());
                if (!property) {
                    failure = "the reply to " + target_name + " could not be read";
                } else if (property->type == connection->incr) {
                    // Deleting the INCR property (done by the read) starts the chunks.
                    incremental = true;
                    if (property->format == 32 && xcb_get_property_value_length(property.get()) >= 4) {
                        std::uint32_t size_hint = 0;
                        std::memcpy(&size_hint, xcb_get_property_value(property.get()), sizeof size_hint);
                        try {
                            reply.bytes.reserve(size_hint);
                        } catch (const std::exception&) {
                            // A hint we cannot reserve is only a hint; the chunks still arrive.
                        }
                    }
                } else {
                    take_chunk(*property);
                    done = true;
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (!incremental || notify->window != window.id() || notify->atom != connection->property ||
                    notify->state != XCB_PROPERTY_NEW_VALUE)
                    break;
                last_progress = Clock::now();
                auto chunk = connection->take_property(window.id());
                if (!chunk) {
                    failure = "a chunk of " + target_name + " could not be read";
                } else if (xcb_get_property_value_length(chunk.get()) == 0) {
                    done = true;  // the empty chunk ends the transfer
                } else {
                    take_chunk(*chunk);
                }
                break;
            }
            default:
                break;
        }
    }
    if (failure) return make_error(*failure);
    if (!typed) {
        // An INCR transfer of no chunks at all: nothing of the kind was said.
        return make_error(target_name + " came back empty of any type");
    }
    return reply;
}

template Result<ReadReply<std::string>> X11SelectionReader::read(std::string_view, const ReplyKind&);
template Result<ReadReply<std::vector<std::uint8_t>>> X11SelectionReader::read(std::string_view,
                                                                                      const ReplyKind&);

Result<std::vector<std::string>> X11SelectionReader::targets() {
    auto reply = read<std::string>("TARGETS", ReplyKind{{"ATOM"}, 32});
    if (!reply) return std::move(reply).take_error();
    auto held = connection_.lock();
    xcb_connection_t* xcb = (*held)->xcb;
    std::size_t count = reply->bytes.size() / sizeof(xcb_atom_t);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, reply->bytes.data() + i * sizeof atom, sizeof atom);
        cookies.push_back(xcb_get_atom_name(xcb, atom));
    }
    std::vector<std::string> names;
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(xcb, cookie, &error));
        std::free(error);  // an atom that names nothing is left out
        if (!name) continue;
        names.emplace_back(xcb_get_atom_name_name(name.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

}  // namespace pastorium::platform::linux_shell
