#include "platform/linux/x11_selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>

#include "platform/linux/x11_selection_transfer.h"

namespace pastorium::platform::linux_shell {

struct X11SelectionOwner::State {
    GdkDisplay* gdk_display = nullptr;
    Display* display = nullptr;
    GdkWindow* window = nullptr;
    ::Window xid = 0;
    Atom clipboard = None;
    Atom targets_atom = None;
    Atom timestamp_atom = None;
    Atom multiple_atom = None;
    Atom incr_atom = None;

    std::function<void()> on_lost;
    bool owning = false;
    Time acquired = CurrentTime;
    std::vector<ServedTarget> served;
    std::vector<Atom> served_atoms;

    std::size_t chunk_bytes = 0;
    IncrTransfers transfers;
    guint stall_timer = 0;

    // Requestor windows whose events we asked for; a foreign one gets its own mask back.
    struct Watch {
        bool restore = false;
        long original_mask = 0;
    };
    std::map<::Window, Watch> watches;

    State(std::size_t chunk, std::chrono::milliseconds stall_limit) : chunk_bytes(chunk), transfers(chunk, stall_limit) {}

    Atom atom(const char* name) const { return gdk_x11_get_xatom_by_name_for_display(gdk_display, name); }
};

namespace {

using State = X11SelectionOwner::State;

void watch(State& state, ::Window requestor) {
    if (state.watches.contains(requestor)) return;
    constexpr long kWanted = PropertyChangeMask | StructureNotifyMask;
    if (GdkWindow* own = gdk_x11_window_lookup_for_display(state.gdk_display, requestor)) {
        // GDK keeps its own record of its windows' masks: ask it, and leave the bits on.
        gdk_window_set_events(own, static_cast<GdkEventMask>(gdk_window_get_events(own) | GDK_PROPERTY_CHANGE_MASK |
                                                              GDK_STRUCTURE_MASK));
        state.watches[requestor] = {};
        return;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(state.display, requestor, &attributes)) return;
    XSelectInput(state.display, requestor, attributes.your_event_mask | kWanted);
    state.watches[requestor] = {true, attributes.your_event_mask};
}

void unwatch(State& state, ::Window requestor) {
    auto found = state.watches.find(requestor);
    if (found == state.watches.end()) return;
    if (found->second.restore) {
        gdk_x11_display_error_trap_push(state.gdk_display);
        XSelectInput(state.display, requestor, found->second.original_mask);
        gdk_x11_display_error_trap_pop_ignored(state.gdk_display);
    }
    state.watches.erase(found);
}

void forget_window(State& state, ::Window requestor) {
    state.transfers.drop_window(requestor);
    state.watches.erase(requestor);
}

gboolean on_stall_tick(gpointer data) {
    auto& state = *static_cast<State*>(data);
    for (::Window idle : state.transfers.drop_stalled(IncrTransfers::Clock::now())) unwatch(state, idle);
    if (state.transfers.size() > 0) return G_SOURCE_CONTINUE;
    state.stall_timer = 0;
    return G_SOURCE_REMOVE;
}

void change_property_32(State& state, ::Window requestor, Atom property, Atom type, const std::vector<long>& items) {
    XChangeProperty(state.display, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

bool answer(State& state, ::Window requestor, Atom target, Atom property, bool inside_multiple);

// MULTIPLE: the requestor's property lists (target, property) pairs; each one
// refused has its property set to None in the list written back.
bool answer_multiple(State& state, ::Window requestor, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(state.display, requestor, property, 0, 8192, False, AnyPropertyType, &type, &format, &count,
                           &left, &data) != Success ||
        !data)
        return false;
    std::vector<long> pairs;
    if (format == 32 && count % 2 == 0 && left == 0) {
        const long* items = reinterpret_cast<const long*>(data);
        pairs.assign(items, items + count);
    }
    XFree(data);
    if (pairs.empty()) return false;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        auto pair_property = static_cast<Atom>(pairs[i + 1]);
        if (pair_property == None || !answer(state, requestor, static_cast<Atom>(pairs[i]), pair_property, true))
            pairs[i + 1] = None;
    }
    change_property_32(state, requestor, property, type, pairs);
    return true;
}

bool answer(State& state, ::Window requestor, Atom target, Atom property, bool inside_multiple) {
    if (target == state.targets_atom) {
        std::vector<long> atoms = {static_cast<long>(state.targets_atom), static_cast<long>(state.timestamp_atom),
                                   static_cast<long>(state.multiple_atom)};
        for (Atom served : state.served_atoms) atoms.push_back(static_cast<long>(served));
        change_property_32(state, requestor, property, XA_ATOM, atoms);
        return true;
    }
    if (target == state.timestamp_atom) {
        change_property_32(state, requestor, property, XA_INTEGER, {static_cast<long>(state.acquired)});
        return true;
    }
    if (target == state.multiple_atom) return !inside_multiple && answer_multiple(state, requestor, property);

    auto found = std::find(state.served_atoms.begin(), state.served_atoms.end(), target);
    if (found == state.served_atoms.end()) return false;
    auto reply = state.served[static_cast<std::size_t>(found - state.served_atoms.begin())].reply();
    if (!reply || !reply->bytes) return false;
    Atom type = state.atom(reply->type.c_str());
    const std::string& bytes = *reply->bytes;
    if (bytes.size() <= state.chunk_bytes) {
        XChangeProperty(state.display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return true;
    }
    // INCR: the header holds a lower bound of the size; the chunks follow each deletion.
    watch(state, requestor);
    long size = static_cast<long>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu));
    change_property_32(state, requestor, property, state.incr_atom, {size});
    state.transfers.start({requestor, property}, type, reply->bytes, IncrTransfers::Clock::now());
    if (state.stall_timer == 0) state.stall_timer = g_timeout_add(500, on_stall_tick, &state);
    return true;
}

void on_request(State& state, const XSelectionRequestEvent& request) {
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = state.display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    notify.property = None;
    // A requestor of the oldest kind names no property: the target stands for it.
    Atom property = request.property != None ? request.property : request.target;
    bool in_time = request.time == CurrentTime || request.time >= state.acquired;

    gdk_x11_display_error_trap_push(state.gdk_display);
    if (state.owning && in_time && request.selection == state.clipboard &&
        answer(state, request.requestor, request.target, property, false))
        notify.property = property;
    XSendEvent(state.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    // An error means the requestor went away meanwhile.
    if (gdk_x11_display_error_trap_pop(state.gdk_display) != 0) forget_window(state, request.requestor);
}

void on_property_deleted(State& state, ::Window requestor, Atom property) {
    IncrStep step = state.transfers.next({requestor, property}, IncrTransfers::Clock::now());
    if (step.kind == IncrStep::Kind::nothing) return;
    gdk_x11_display_error_trap_push(state.gdk_display);
    // The empty piece ends the transfer.
    XChangeProperty(state.display, requestor, property, step.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(step.bytes.data()), static_cast<int>(step.bytes.size()));
    if (gdk_x11_display_error_trap_pop(state.gdk_display) != 0) {
        forget_window(state, requestor);
        return;
    }
    if (step.kind == IncrStep::Kind::end && !state.transfers.watches(requestor)) unwatch(state, requestor);
}

void on_cleared(State& state) {
    // A clear from before our latest take is stale: only the server's word counts.
    if (XGetSelectionOwner(state.display, state.clipboard) == state.xid) return;
    state.owning = false;
    state.served.clear();
    state.served_atoms.clear();
    if (state.on_lost) state.on_lost();
}

GdkFilterReturn filter_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& state = *static_cast<State*>(data);
    auto* event = static_cast<XEvent*>(native);
    switch (event->type) {
        case SelectionRequest:
            if (event->xselectionrequest.owner != state.xid) break;
            on_request(state, event->xselectionrequest);
            return GDK_FILTER_REMOVE;
        case SelectionClear:
            if (event->xselectionclear.window != state.xid || event->xselectionclear.selection != state.clipboard) break;
            on_cleared(state);
            return GDK_FILTER_REMOVE;
        case PropertyNotify:
            if (event->xproperty.state == PropertyDelete)
                on_property_deleted(state, event->xproperty.window, event->xproperty.atom);
            break;
        case DestroyNotify:
            if (state.watches.contains(event->xdestroywindow.window)) forget_window(state, event->xdestroywindow.window);
            break;
        default:
            break;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

X11SelectionOwner::X11SelectionOwner(std::function<void()> on_lost, std::chrono::milliseconds stall_limit) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    state_ = std::make_unique<State>(
        selection_chunk_bytes(XExtendedMaxRequestSize(display), XMaxRequestSize(display)), stall_limit);
    state_->gdk_display = gdk_display;
    state_->display = display;
    state_->on_lost = std::move(on_lost);
    state_->clipboard = state_->atom("CLIPBOARD");
    state_->targets_atom = state_->atom("TARGETS");
    state_->timestamp_atom = state_->atom("TIMESTAMP");
    state_->multiple_atom = state_->atom("MULTIPLE");
    state_->incr_atom = state_->atom("INCR");

    // Never shown; property changes give the server's time for taking the selection.
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_TEMP;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.x = -100;
    attributes.y = -100;
    attributes.width = 1;
    attributes.height = 1;
    attributes.override_redirect = TRUE;
    attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
    state_->window = gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(gdk_display)),
                                    &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR);
    state_->xid = gdk_x11_window_get_xid(state_->window);
    gdk_window_add_filter(nullptr, filter_event, state_.get());
}

X11SelectionOwner::~X11SelectionOwner() {
    gdk_window_remove_filter(nullptr, filter_event, state_.get());
    if (state_->stall_timer != 0) g_source_remove(state_->stall_timer);
    for (auto& [window, watch] : std::map(state_->watches)) unwatch(*state_, window);
    gdk_window_destroy(state_->window);
}

bool X11SelectionOwner::take(std::vector<ServedTarget> targets) {
    State& state = *state_;
    Time time = gdk_x11_get_server_time(state.window);
    XSetSelectionOwner(state.display, state.clipboard, state.xid, time);
    if (XGetSelectionOwner(state.display, state.clipboard) != state.xid) return false;
    state.owning = true;
    state.acquired = time;
    state.served_atoms.clear();
    for (const auto& target : targets) state.served_atoms.push_back(state.atom(target.target.c_str()));
    state.served = std::move(targets);
    return true;
}

}  // namespace pastorium::platform::linux_shell
