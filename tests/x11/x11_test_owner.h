#pragma once
// Another X client owning CLIPBOARD, on a connection and thread of its own,
// that answers each target as its script says: any type and format, whole or
// in INCR chunks with a pause before each, stopping after some chunks, or
// writing its first chunk without waiting for the header to be taken, or
// streaming as fast as the chunks are taken and never ending. It
// goes on with its transfers after another client takes the selection.
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pastorium::x11_test {

struct ScriptedReply {
    std::string target;
    std::string type;  // empty: the target's own name
    int format = 8;
    std::string bytes;
    std::size_t chunk = 0;  // 0: whole; else INCR chunks of this size
    std::chrono::milliseconds pause{0};  // before each chunk
    int stop_after_chunks = -1;           // -1: never stops
    bool unasked = false;                 // the first chunk right after the header, not on its deletion
    bool endless = false;                 // the bytes over and over as each chunk is taken, never the end
};

class X11TestOwner {
public:
    // `offered`: the names TARGETS lists, repeats kept; the scripted targets when empty.
    explicit X11TestOwner(std::vector<ScriptedReply> replies, std::vector<std::string> offered = {})
        : replies_(std::move(replies)), offered_(std::move(offered)) {
        xcb_ = xcb_connect(nullptr, nullptr);
        const xcb_setup_t* setup = xcb_get_setup(xcb_);
        xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        window_ = xcb_generate_id(xcb_);
        xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = intern("CLIPBOARD");
        xcb_set_selection_owner(xcb_, window_, clipboard_, XCB_CURRENT_TIME);
        // A round trip: the server has made us the owner, and told every client, once this returns.
        std::free(xcb_get_selection_owner_reply(xcb_, xcb_get_selection_owner(xcb_, clipboard_), nullptr));
        thread_ = std::thread([this] { serve(); });
    }
    ~X11TestOwner() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(xcb_);
    }
    X11TestOwner(const X11TestOwner&) = delete;
    X11TestOwner& operator=(const X11TestOwner&) = delete;

    // INCR chunks written so far, the empty last ones included.
    int chunks_sent() const { return chunks_sent_.load(); }

private:
    struct Transfer {
        const ScriptedReply* reply;
        xcb_window_t requestor;
        xcb_atom_t property;
        std::size_t offset = 0;
        int chunks = 0;
        bool finished = false;
    };

    xcb_atom_t intern(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(xcb_, xcb_intern_atom(xcb_, 0, name.size(), name.c_str()), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }
    std::string name_of(xcb_atom_t atom) {
        auto* reply = xcb_get_atom_name_reply(xcb_, xcb_get_atom_name(xcb_, atom), nullptr);
        std::string name = reply ? std::string(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply)) : "";
        std::free(reply);
        return name;
    }
    void put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format, const void* data,
             std::size_t bytes) {
        xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, window, property, type, static_cast<std::uint8_t>(format),
                            static_cast<std::uint32_t>(bytes / (format / 8)), data);
    }
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        xcb_send_event(xcb_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    void send_chunk(Transfer& transfer) {
        const ScriptedReply& reply = *transfer.reply;
        if (transfer.finished || transfer.chunks == reply.stop_after_chunks) return;
        std::this_thread::sleep_for(reply.pause);
        if (reply.endless && transfer.offset == reply.bytes.size()) transfer.offset = 0;
        std::size_t size = std::min(reply.chunk, reply.bytes.size() - transfer.offset);
        put(transfer.requestor, transfer.property, intern(reply.type.empty() ? reply.target : reply.type),
            reply.format, reply.bytes.data() + transfer.offset, size);
        transfer.offset += size;
        ++transfer.chunks;
        transfer.finished = size == 0;
        ++chunks_sent_;
        xcb_flush(xcb_);
    }
    void answer(const xcb_selection_request_event_t& request) {
        std::string target = name_of(request.target);
        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        if (target == "TARGETS") {
            std::vector<xcb_atom_t> atoms;
            if (offered_.empty()) {
                atoms.push_back(request.target);
                for (const auto& reply : replies_) atoms.push_back(intern(reply.target));
            } else {
                std::map<std::string, xcb_atom_t> interned;
                for (const auto& name : offered_) {
                    auto [found, fresh] = interned.emplace(name, 0);
                    if (fresh) found->second = intern(name);
                    atoms.push_back(found->second);
                }
            }
            put(request.requestor, property, XCB_ATOM_ATOM, 32, atoms.data(), atoms.size() * sizeof(xcb_atom_t));
            notify(request, property);
            return;
        }
        for (const auto& reply : replies_) {
            if (reply.target != target) continue;
            if (reply.chunk == 0) {
                put(request.requestor, property, intern(reply.type.empty() ? reply.target : reply.type),
                    reply.format, reply.bytes.data(), reply.bytes.size());
            } else {
                const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(xcb_, request.requestor, XCB_CW_EVENT_MASK, events);
                auto size = static_cast<std::uint32_t>(reply.bytes.size());
                put(request.requestor, property, intern("INCR"), 32, &size, sizeof size);
                transfers_[request.requestor] = Transfer{&reply, request.requestor, property};
            }
            notify(request, property);
            // Sent in one go with the notice, so the server has it before the requestor reads.
            if (reply.chunk != 0 && reply.unasked) send_chunk(transfers_[request.requestor]);
            return;
        }
        notify(request, XCB_ATOM_NONE);
    }
    void serve() {
        pollfd descriptor{xcb_get_file_descriptor(xcb_), POLLIN, 0};
        while (!stop_) {
            xcb_flush(xcb_);
            xcb_generic_event_t* event = xcb_poll_for_event(xcb_);
            if (!event) {
                (void)poll(&descriptor, 1, 20);
                continue;
            }
            switch (event->response_type & 0x7f) {
                case XCB_SELECTION_REQUEST:
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                    break;
                case XCB_PROPERTY_NOTIFY: {
                    auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    auto found = transfers_.find(change->window);
                    if (found != transfers_.end() && change->atom == found->second.property &&
                        change->state == XCB_PROPERTY_DELETE)
                        send_chunk(found->second);
                    break;
                }
                default:
                    break;
            }
            std::free(event);
        }
    }

    std::vector<ScriptedReply> replies_;
    std::vector<std::string> offered_;
    std::atomic<int> chunks_sent_{0};
    xcb_connection_t* xcb_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0;
    std::map<xcb_window_t, Transfer> transfers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pastorium::x11_test
