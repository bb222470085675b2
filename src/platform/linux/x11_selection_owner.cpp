#include "platform/linux/x11_selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stop_token>
#include <system_error>
#include <thread>
#include <variant>

#include "platform/linux/main_loop.h"
#include "platform/linux/x11_property.h"
#include "platform/linux/x11_selection_text.h"
#include "platform/linux/x11_selection_transfer.h"

namespace pastorium::platform::linux_shell {

namespace {

// Requests waiting for the text forms at once; more are refused.
constexpr std::size_t kWaitingRequests = 64;
// Requests queued for serving at once; more are refused as they come.
constexpr std::size_t kQueuedRequests = 4096;
// The serving done in one turn of the main loop before it is given back.
constexpr auto kServingSlice = std::chrono::milliseconds(4);
// The reply bytes written in one turn, past which it ends. A write blocks the
// loop until the server takes in what does not fit the connection's buffer,
// which a server busy with many readers does a slice per round of its clients.
constexpr std::size_t kServingSliceBytes = 1024 * 1024;
// The INCR piece while more than one transfer is under way: a busy server
// reads a piece in slices, one per round of its clients, while the loop waits.
constexpr std::size_t kSharedPieceBytes = 256 * 1024;
// A turn waits while the server has not yet taken more than this of our connection.
constexpr int kUnsentBytesBeforeTurn = 32 * 1024;
// How soon a turn that waited for the server looks again.
constexpr guint kBackedUpRetryMs = 2;
// While work waits, a turn comes at least this often, whatever else keeps the loop busy.
constexpr guint kStarvedTurnMs = 10;
// The longest MULTIPLE list read, in items (two per pair); a longer one is refused whole.
constexpr long kMultipleItemsRead = 8192;

// How a served target's reply is made.
enum class Form { given, latin1, compound };

// The STRING and TEXT replies of a text, made together.
struct TextReplies {
    std::optional<SelectionReply> latin1;
    std::optional<SelectionReply> compound;
};

}  // namespace

struct X11SelectionOwner::State {
    GdkDisplay* gdk_display = nullptr;
    Display* display = nullptr;
    ::Window xid = 0;
    Atom clipboard = None;
    Atom targets_atom = None;
    Atom timestamp_atom = None;
    Atom multiple_atom = None;
    Atom incr_atom = None;
    Atom time_property = None;

    std::function<void()> on_lost;
    bool owning = false;
    Time acquired = CurrentTime;

    struct Served {
        Atom atom = None;
        Form form = Form::given;
        std::function<std::optional<SelectionReply>()> reply;
    };
    std::vector<Served> served;

    // The text forms of the current write: made once, off the main thread, when first asked.
    enum class Making { not_asked, under_way, done };
    std::shared_ptr<const std::string> utf8;
    Making making = Making::not_asked;
    TextReplies text_replies;
    std::stop_source stop_making;
    std::uint64_t write_number = 0;
    std::vector<XSelectionRequestEvent> waiting;

    std::size_t chunk_bytes = 0;
    IncrTransfers transfers;
    guint stall_timer = 0;

    // Requests and INCR deletions as they came, served a slice at a time: GDK
    // reads every X event pending before it returns to the loop, so serving them
    // where they are read would hold the loop as long as a requestor keeps
    // asking. Turns come at idle, after the page's work, and from a timer above
    // X events' priority when idle never came for a while: a client streaming X
    // events at us keeps GDK's source ready, and the loop never idle.
    ServingQueue<XSelectionRequestEvent> work{kQueuedRequests};
    guint serving_source = 0;
    guint starved_timer = 0;
    bool turn_since_tick = false;  // a turn was served since the starved timer last looked
    std::size_t written_this_turn = 0;
    bool serving_retry = false;  // the source is the timer of a turn that waited for the server

    // Requestor windows whose events we asked for; a foreign one gets its own mask back.
    // A window is watched while it has requests queued or waiting, or transfers under way.
    struct Watch {
        bool restore = false;
        long original_mask = 0;
        std::size_t requests = 0;
    };
    std::map<::Window, Watch> watches;

    std::weak_ptr<State> self;

    State(std::size_t chunk, std::chrono::milliseconds stall_limit)
        : chunk_bytes(chunk), transfers(chunk, std::min(chunk, kSharedPieceBytes), stall_limit) {}

    Atom atom(const char* name) const { return gdk_x11_get_xatom_by_name_for_display(gdk_display, name); }
};

namespace {

using State = X11SelectionOwner::State;

enum class Outcome { answered, refused, later };

// False when the window is gone.
bool watch(State& state, ::Window requestor) {
    if (state.watches.contains(requestor)) return true;
    constexpr long kWanted = PropertyChangeMask | StructureNotifyMask;
    if (GdkWindow* own = gdk_x11_window_lookup_for_display(state.gdk_display, requestor)) {
        // GDK keeps its own record of its windows' masks: ask it, and leave the bits on.
        gdk_window_set_events(own, static_cast<GdkEventMask>(gdk_window_get_events(own) | GDK_PROPERTY_CHANGE_MASK |
                                                              GDK_STRUCTURE_MASK));
        state.watches[requestor] = {};
        return true;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(state.display, requestor, &attributes)) return false;
    // Our mask on the window replaces the one we had: what we asked before stays in it.
    XSelectInput(state.display, requestor, attributes.your_event_mask | kWanted);
    state.watches[requestor] = {true, attributes.your_event_mask};
    return true;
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

// Stops watching a window that has nothing more coming from us.
void release(State& state, ::Window requestor) {
    auto found = state.watches.find(requestor);
    if (found == state.watches.end() || found->second.requests > 0 || state.transfers.watches(requestor)) return;
    unwatch(state, requestor);
}

void request_ended(State& state, ::Window requestor) {
    auto found = state.watches.find(requestor);
    if (found == state.watches.end()) return;
    if (found->second.requests > 0) --found->second.requests;
    release(state, requestor);
}

// The window was destroyed: its id may be given to a new client, which must
// not take the answers owed to the old one for its own.
void forget_window(State& state, ::Window requestor) {
    state.work.drop_window(requestor);
    std::erase_if(state.waiting,
                  [&](const XSelectionRequestEvent& request) { return request.requestor == requestor; });
    state.transfers.drop_window(requestor);
    state.watches.erase(requestor);
}

// Writes the transfers' pieces and ends without waiting for the server: a
// window gone meanwhile is forgotten on its DestroyNotify, and a piece the
// server had no room for stalls its transfer out.
void write_pieces(State& state, const std::vector<IncrWrite>& writes) {
    if (writes.empty()) return;
    std::vector<::Window> ended;
    gdk_x11_display_error_trap_push(state.gdk_display);
    for (const IncrWrite& write : writes) {
        XChangeProperty(state.display, write.key.window, write.key.property, write.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(write.bytes.data()), static_cast<int>(write.bytes.size()));
        state.written_this_turn += write.bytes.size();
        if (write.kind == IncrWrite::Kind::end) ended.push_back(write.key.window);
    }
    gdk_x11_display_error_trap_pop_ignored(state.gdk_display);
    for (::Window window : ended) release(state, window);
}

gboolean on_stall_tick(gpointer data) {
    auto& state = *static_cast<State*>(data);
    auto stalled = state.transfers.drop_stalled(IncrTransfers::Clock::now());
    for (::Window idle : stalled.idle_windows) release(state, idle);
    write_pieces(state, stalled.writes);
    if (state.transfers.size() > 0) return G_SOURCE_CONTINUE;
    state.stall_timer = 0;
    return G_SOURCE_REMOVE;
}

void change_property_32(State& state, ::Window requestor, Atom property, Atom type, const std::vector<long>& items) {
    XChangeProperty(state.display, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

void send_notify(State& state, const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = state.display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    notify.property = property;
    XSendEvent(state.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
}

// Requests that waited for text forms that will not come are refused.
void refuse_waiting(State& state) {
    auto waiting = std::move(state.waiting);
    state.waiting.clear();
    for (const auto& request : waiting) {
        gdk_x11_display_error_trap_push(state.gdk_display);
        send_notify(state, request, None);
        gdk_x11_display_error_trap_pop_ignored(state.gdk_display);
        request_ended(state, request.requestor);
    }
}

// The current write's text forms end: a conversion under way stops, and what it makes is never used.
void drop_text_forms(State& state) {
    state.stop_making.request_stop();
    state.stop_making = std::stop_source();
    state.utf8.reset();
    state.making = State::Making::not_asked;
    state.text_replies = {};
    ++state.write_number;
    refuse_waiting(state);
}

void on_request(State& state, const XSelectionRequestEvent& request);
void schedule_serving(State& state);

void text_forms_made(State& state, std::uint64_t write_number, TextReplies replies) {
    if (write_number != state.write_number) return;
    state.making = State::Making::done;
    state.text_replies = std::move(replies);
    auto waiting = std::move(state.waiting);
    state.waiting.clear();
    // Ahead of what came after them, in their own order.
    state.work.push_front_requests(waiting);
    if (!waiting.empty()) schedule_serving(state);
}

void start_making_text_forms(State& state) {
    state.making = State::Making::under_way;
    auto make = [utf8 = state.utf8, stop = state.stop_making.get_token(), number = state.write_number,
                 self = state.self] {
        auto form = latin1_form_of_utf8(*utf8, stop);
        if (!form) return;  // stopped: the write it was for is gone
        auto latin1 = form->bytes ? std::make_shared<const std::string>(std::move(*form->bytes)) : utf8;
        TextReplies replies{SelectionReply{"STRING", latin1},
                            form->exact ? SelectionReply{"COMPOUND_TEXT", latin1} : SelectionReply{"UTF8_STRING", utf8}};
        post_to_main_loop([self, number, replies = std::move(replies)] {
            if (auto state = self.lock()) text_forms_made(*state, number, replies);
        });
    };
    try {
        std::thread(make).detach();
    } catch (const std::system_error&) {
        make();  // no thread to be had: made here, answered from the loop all the same
    }
}

bool waits_for_text_forms(State& state, Atom target) {
    if (state.making == State::Making::done) return false;
    auto found = std::find_if(state.served.begin(), state.served.end(),
                              [&](const State::Served& served) { return served.atom == target; });
    return found != state.served.end() && found->form != Form::given;
}

std::optional<SelectionReply> reply_of(State& state, const State::Served& served) {
    switch (served.form) {
        case Form::latin1:
            return state.text_replies.latin1;
        case Form::compound:
            return state.text_replies.compound;
        case Form::given:
            break;
    }
    if (!served.reply) return std::nullopt;
    auto reply = served.reply();
    if (reply && !reply->bytes) return std::nullopt;
    return reply;
}

const State::Served* served_for(const State& state, Atom target) {
    auto found = std::find_if(state.served.begin(), state.served.end(),
                              [&](const State::Served& served) { return served.atom == target; });
    return found == state.served.end() ? nullptr : &*found;
}

std::vector<long> targets_list(const State& state) {
    std::vector<long> atoms = {static_cast<long>(state.targets_atom), static_cast<long>(state.timestamp_atom),
                               static_cast<long>(state.multiple_atom)};
    for (const auto& served : state.served) atoms.push_back(static_cast<long>(served.atom));
    return atoms;
}

enum class Delivery { fitting, by_incr };

// A served target's reply, written at once when it fits one piece (and not asked by INCR), else by INCR.
Outcome answer_served(State& state, ::Window requestor, const State::Served& served, Atom property, Delivery delivery) {
    auto reply = reply_of(state, served);
    if (!reply) return Outcome::refused;
    Atom type = state.atom(reply->type.c_str());
    const std::string& bytes = *reply->bytes;
    if (delivery == Delivery::fitting && bytes.size() <= state.chunk_bytes) {
        XChangeProperty(state.display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        state.written_this_turn += bytes.size();
        return Outcome::answered;
    }
    // INCR: the header holds a lower bound of the size; the pieces follow each deletion.
    watch(state, requestor);
    long size = static_cast<long>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu));
    change_property_32(state, requestor, property, state.incr_atom, {size});
    write_pieces(state, state.transfers.start({requestor, property}, type, reply->bytes, IncrTransfers::Clock::now()));
    if (state.stall_timer == 0) state.stall_timer = g_timeout_add(500, on_stall_tick, &state);
    return Outcome::answered;
}

Outcome answer_target(State& state, ::Window requestor, Atom target, Atom property, Delivery delivery) {
    if (target == state.targets_atom) {
        change_property_32(state, requestor, property, XA_ATOM, targets_list(state));
        return Outcome::answered;
    }
    if (target == state.timestamp_atom) {
        change_property_32(state, requestor, property, XA_INTEGER, {static_cast<long>(state.acquired)});
        return Outcome::answered;
    }
    const State::Served* served = served_for(state, target);
    if (!served) return Outcome::refused;
    if (waits_for_text_forms(state, target)) {
        if (state.making == State::Making::not_asked) start_making_text_forms(state);
        return Outcome::later;
    }
    return answer_served(state, requestor, *served, property, delivery);
}

// The size of a pair's reply, for bounding what one MULTIPLE asks for; none when refused.
std::optional<std::size_t> reply_size(State& state, Atom target) {
    if (target == state.targets_atom) return targets_list(state).size() * 4;
    if (target == state.timestamp_atom) return 4;
    const State::Served* served = served_for(state, target);
    if (!served) return std::nullopt;
    auto reply = reply_of(state, *served);
    if (!reply) return std::nullopt;
    return reply->bytes->size();
}

// MULTIPLE: the requestor's property lists (target, property) pairs; each one
// refused has its property set to None in the list written back. A pair whose
// property cannot be written is refused too.
Outcome answer_multiple(State& state, ::Window requestor, Atom property) {
    PropertyItems list = read_property_items(state.display, requestor, property, AnyPropertyType, kMultipleItemsRead);
    if (list.type == None || !list.whole || list.items.empty() || list.items.size() % 2 != 0) return Outcome::refused;
    std::vector<MultiplePair> pairs;
    for (std::size_t i = 0; i < list.items.size(); i += 2) pairs.push_back({list.items[i], list.items[i + 1]});

    bool later = false;
    for (std::size_t i = 0; i < std::min(pairs.size(), kMultiplePairs); ++i)
        later = later || waits_for_text_forms(state, pairs[i].target);
    if (later) {
        if (state.making == State::Making::not_asked) start_making_text_forms(state);
        return Outcome::later;
    }

    auto plan = plan_multiple(
        pairs, property, [&](unsigned long target) { return reply_size(state, target); },
        std::min(state.chunk_bytes, kMultipleAtOnceBytes));
    // Each pair's writes go under a trap of its own, nested: GDK gives an error to
    // the innermost trap whose requests it follows, so one sync, at the first pop,
    // tells every pair's outcome.
    std::vector<bool> answered(pairs.size(), false);
    std::vector<std::size_t> trapped;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (plan[i] == PairAnswer::refused) continue;
        Delivery delivery = plan[i] == PairAnswer::by_incr ? Delivery::by_incr : Delivery::fitting;
        gdk_x11_display_error_trap_push(state.gdk_display);
        trapped.push_back(i);
        answered[i] =
            answer_target(state, requestor, pairs[i].target, pairs[i].property, delivery) == Outcome::answered;
    }
    for (auto i = trapped.rbegin(); i != trapped.rend(); ++i) {
        if (gdk_x11_display_error_trap_pop(state.gdk_display) != 0) {
            // A bad property atom, or no room on the server: nothing was answered there.
            state.transfers.cancel({requestor, pairs[*i].property});
            answered[*i] = false;
        }
    }
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (!answered[i]) list.items[2 * i + 1] = None;
    std::vector<long> items(list.items.begin(), list.items.end());
    change_property_32(state, requestor, property, list.type, items);
    return Outcome::answered;
}

void on_request(State& state, const XSelectionRequestEvent& request) {
    // A requestor of the oldest kind names no property: the target stands for it.
    Atom property = request.property != None ? request.property : request.target;
    bool in_time = request.time == CurrentTime || request.time >= state.acquired;

    gdk_x11_display_error_trap_push(state.gdk_display);
    Outcome outcome = Outcome::refused;
    if (state.owning && in_time && request.selection == state.clipboard) {
        outcome = request.target == state.multiple_atom
                      ? answer_multiple(state, request.requestor, property)
                      : answer_target(state, request.requestor, request.target, property, Delivery::fitting);
    }
    bool waits = outcome == Outcome::later && state.waiting.size() < kWaitingRequests;
    if (waits) {
        state.waiting.push_back(request);
    } else {
        send_notify(state, request, outcome == Outcome::answered ? property : None);
    }
    if (request.target == state.multiple_atom) {
        // Its pairs' writes were checked together already: a window gone since then
        // is forgotten on its DestroyNotify, or its transfers stall out.
        gdk_x11_display_error_trap_pop_ignored(state.gdk_display);
    } else if (gdk_x11_display_error_trap_pop(state.gdk_display) != 0) {
        // Nothing was answered there. The window's queued requests stay for its
        // DestroyNotify to drop, should it be gone.
        state.transfers.drop_window(request.requestor);
    }
    if (!waits) request_ended(state, request.requestor);
}

gboolean serve_slice(gpointer data);
gboolean on_starved_tick(gpointer data);

// The bytes of ours the server has not read yet; 0 when the socket cannot tell.
int unsent_bytes(Display* display) {
    int unsent = 0;
    if (ioctl(ConnectionNumber(display), TIOCOUTQ, &unsent) != 0) return 0;
    return unsent;
}

void schedule_serving(State& state) {
    // Below WebKit's own sources, so the page's calls go first while requests pour in.
    if (state.serving_source == 0)
        state.serving_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, serve_slice, &state, nullptr);
    // Above GDK's events, which a client can keep coming without end.
    if (state.starved_timer == 0) {
        state.turn_since_tick = false;
        state.starved_timer = g_timeout_add_full(G_PRIORITY_HIGH, kStarvedTurnMs, on_starved_tick, &state, nullptr);
    }
}

void queue_request(State& state, const XSelectionRequestEvent& request) {
    if (!state.work.push_request(request)) {
        gdk_x11_display_error_trap_push(state.gdk_display);
        send_notify(state, request, None);
        gdk_x11_display_error_trap_pop_ignored(state.gdk_display);
        return;
    }
    // Watched from now on, so its DestroyNotify, which comes before any request
    // of a new window given the same id, drops what is queued for it.
    gdk_x11_display_error_trap_push(state.gdk_display);
    bool there = watch(state, request.requestor);
    if (gdk_x11_display_error_trap_pop(state.gdk_display) != 0 || !there) {
        // Gone before we could watch it: nobody is left to answer. Being
        // unwatched, it had nothing else queued.
        state.work.drop_window(request.requestor);
        state.watches.erase(request.requestor);
        return;
    }
    ++state.watches[request.requestor].requests;
    schedule_serving(state);
}

// Serves what is queued for a few milliseconds, or until a piece's bytes were written.
void serve_turn(State& state) {
    auto until = std::chrono::steady_clock::now() + kServingSlice;
    state.written_this_turn = 0;
    state.turn_since_tick = true;
    while (auto item = state.work.pop()) {
        if (const auto* request = std::get_if<XSelectionRequestEvent>(&*item))
            on_request(state, *request);
        else
            write_pieces(state, state.transfers.deleted(std::get<IncrKey>(*item), IncrTransfers::Clock::now()));
        if (state.written_this_turn >= kServingSliceBytes || std::chrono::steady_clock::now() >= until) break;
    }
    // What is left in Xlib's buffer goes now, not when GDK next flushes.
    XFlush(state.display);
}

gboolean on_starved_tick(gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (state.work.empty()) {
        state.starved_timer = 0;
        return G_SOURCE_REMOVE;
    }
    // No turn came at idle since the last look: the loop is kept busy, so one comes here.
    if (!state.turn_since_tick && unsent_bytes(state.display) <= kUnsentBytesBeforeTurn) serve_turn(state);
    state.turn_since_tick = false;
    return G_SOURCE_CONTINUE;
}

gboolean serve_slice(gpointer data) {
    auto& state = *static_cast<State*>(data);
    // A turn whose writes would wait for a busy server waits in the loop instead.
    bool retried = state.serving_retry;
    if (unsent_bytes(state.display) > kUnsentBytesBeforeTurn) {
        if (retried) return G_SOURCE_CONTINUE;
        state.serving_retry = true;
        state.serving_source =
            g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, kBackedUpRetryMs, serve_slice, &state, nullptr);
        return G_SOURCE_REMOVE;
    }
    serve_turn(state);
    state.serving_retry = false;
    if (!state.work.empty()) {
        if (!retried) return G_SOURCE_CONTINUE;
        state.serving_source = 0;
        schedule_serving(state);
        return G_SOURCE_REMOVE;
    }
    state.serving_source = 0;
    return G_SOURCE_REMOVE;
}

Bool is_time_notice(Display*, XEvent* event, XPointer data) {
    const auto& state = *reinterpret_cast<const State*>(data);
    return event->type == PropertyNotify && event->xproperty.window == state.xid &&
           event->xproperty.atom == state.time_property && event->xproperty.state == PropertyNewValue;
}

// The server's time now, from a change of a property on our window, which
// listens for changes only meanwhile.
Time server_time(State& state) {
    XSelectInput(state.display, state.xid, PropertyChangeMask);
    unsigned char byte = 0;
    XChangeProperty(state.display, state.xid, state.time_property, XA_INTEGER, 8, PropModeReplace, &byte, 1);
    XEvent notice;
    XIfEvent(state.display, &notice, is_time_notice, reinterpret_cast<XPointer>(&state));
    XSelectInput(state.display, state.xid, NoEventMask);
    return notice.xproperty.time;
}

void on_cleared(State& state) {
    // A clear from before our latest take is stale: only the server's word counts.
    if (XGetSelectionOwner(state.display, state.clipboard) == state.xid) return;
    state.owning = false;
    state.served.clear();
    drop_text_forms(state);
    if (state.on_lost) state.on_lost();
}

GdkFilterReturn filter_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& state = *static_cast<State*>(data);
    auto* event = static_cast<XEvent*>(native);
    switch (event->type) {
        case SelectionRequest:
            if (event->xselectionrequest.owner != state.xid) break;
            queue_request(state, event->xselectionrequest);
            return GDK_FILTER_REMOVE;
        case SelectionClear:
            if (event->xselectionclear.window != state.xid || event->xselectionclear.selection != state.clipboard) break;
            on_cleared(state);
            return GDK_FILTER_REMOVE;
        case PropertyNotify:
            if (event->xproperty.state == PropertyDelete &&
                state.work.push_deletion({event->xproperty.window, event->xproperty.atom}, state.transfers))
                schedule_serving(state);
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
    state_ = std::make_shared<State>(selection_chunk_bytes(XExtendedMaxRequestSize(display), XMaxRequestSize(display)),
                                     stall_limit);
    state_->self = state_;
    state_->gdk_display = gdk_display;
    state_->display = display;
    state_->on_lost = std::move(on_lost);
    state_->clipboard = state_->atom("CLIPBOARD");
    state_->targets_atom = state_->atom("TARGETS");
    state_->timestamp_atom = state_->atom("TIMESTAMP");
    state_->multiple_atom = state_->atom("MULTIPLE");
    state_->incr_atom = state_->atom("INCR");

    state_->time_property = state_->atom("PASTORIUM_SELECTION_TIME");

    // Never shown, and asking for no events: anyone may change its properties
    // (its id is the selection's owner's), and changes heard here without end
    // would stand in X's queue ahead of the requests.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    state_->xid = XCreateWindow(display, DefaultRootWindow(display), -100, -100, 1, 1, 0, 0, InputOnly,
                                CopyFromParent, CWOverrideRedirect, &attributes);
    gdk_window_add_filter(nullptr, filter_event, state_.get());
}

X11SelectionOwner::~X11SelectionOwner() {
    gdk_window_remove_filter(nullptr, filter_event, state_.get());
    drop_text_forms(*state_);
    if (state_->stall_timer != 0) g_source_remove(state_->stall_timer);
    if (state_->serving_source != 0) g_source_remove(state_->serving_source);
    if (state_->starved_timer != 0) g_source_remove(state_->starved_timer);
    for (const auto& item : state_->work.items()) {
        if (const auto* request = std::get_if<XSelectionRequestEvent>(&item)) {
            gdk_x11_display_error_trap_push(state_->gdk_display);
            send_notify(*state_, *request, None);
            gdk_x11_display_error_trap_pop_ignored(state_->gdk_display);
        }
    }
    for (auto& [window, watch] : std::map(state_->watches)) unwatch(*state_, window);
    XDestroyWindow(state_->display, state_->xid);
}

bool X11SelectionOwner::take(std::vector<ServedTarget> targets) {
    State& state = *state_;
    Time time = server_time(state);
    XSetSelectionOwner(state.display, state.clipboard, state.xid, time);
    if (XGetSelectionOwner(state.display, state.clipboard) != state.xid) return false;
    state.owning = true;
    state.acquired = time;
    drop_text_forms(state);

    state.served.clear();
    for (auto& target : targets) {
        if (target.target == "UTF8_STRING" && target.reply)
            if (auto text = target.reply(); text && text->bytes) state.utf8 = text->bytes;
    }
    for (auto& target : targets) {
        Form form = Form::given;
        if (state.utf8 && target.target == "STRING") form = Form::latin1;
        if (state.utf8 && target.target == "TEXT") form = Form::compound;
        state.served.push_back({state.atom(target.target.c_str()), form, std::move(target.reply)});
    }
    return true;
}

}  // namespace pastorium::platform::linux_shell
