#!/usr/bin/python3
"""A requestor of the CLIPBOARD selection that reads replies badly or greedily
on purpose, as a hung, crashed or hostile application would.

    selection_requestor.py stall COUNT [TARGET]
        asks COUNT conversions on one window, each into its own property, and
        never reads one; prints "ready <INCR replies> <COUNT>", then waits for
        SIGTERM/SIGINT (ending the process drops its window).
    selection_requestor.py abandon [TARGET]
        takes the first chunk of an INCR reply, asks for the next and destroys
        its window at once; prints "abandoned <first chunk length>".
    selection_requestor.py pause SECONDS [TARGET]
        takes the first chunk, pauses SECONDS, then asks for the next and waits
        2 s for it; prints "after-pause more <length>" or "after-pause none".
    selection_requestor.py multiple TARGET...
        asks MULTIPLE for the targets, each into its own property (TARGET:bad
        names a property atom that does not exist); then reads every answered
        pair, INCR ones side by side as an event-driven client does.
    selection_requestor.py flood COUNT TARGET...
        multiple with the targets repeated until COUNT pairs.
    selection_requestor.py flood-unread COUNT TARGET...
        asks as flood, but reads nothing: prints "answered <pairs answered>"
        once the answer came, and ends.
    selection_requestor.py convert TARGET...
        asks each target on a window of its own, all in one go, and reads
        every reply.
    selection_requestor.py reuse COUNT
        asks TARGETS COUNT times on one window, and once the first answer came
        closes its connection with the rest unanswered; then connects again
        until its new window has the old one's id, and reads UTF8_STRING there
        as xclip does, taking the first answer that comes for its own. Prints
        one JSON object: "reused" (whether the id came back), "target",
        "property" (null when refused) and "sha256" of what it read.
    selection_requestor.py stream CONNECTIONS IN_FLIGHT TARGET...
        asks MULTIPLE of 64 pairs (the targets repeated, each pair into its
        own property) without pause on CONNECTIONS connections, each keeping
        IN_FLIGHT requests unanswered at all times, and checks every eighth
        answer: the first pair of each
        target answered, the others refused, and the first pair's reply as at
        the first answer. Prints "ready <sha256 of that reply>" once answered,
        "answered <count>" on SIGUSR1, and on SIGTERM/SIGINT (or after 120 s)
        one JSON object: "answered", "refused" (answers of None) and "wrong".

multiple, flood and convert print one JSON object: "replies", per pair or
request in order, null when refused, else {"type", "length", "sha256"} (with
"hex" up to 4096 bytes, and "atoms" for a 32-bit reply); "order", the requests
in the order their answers came (convert); "at_once_bytes", the bytes of the
replies written at once, as they stood when the answer came (multiple);
"most_pieces_at_once", the most INCR pieces that were on the windows together.
"""
import ctypes
import hashlib
import json
import select
import signal
import sys
import time

import xlib
from xlib import XEvent

SELECTION_NOTIFY = 31
PROPERTY_NOTIFY = 28
PROPERTY_NEW_VALUE = 0
PROPERTY_CHANGE_MASK = 1 << 22
ANY_PROPERTY_TYPE = 0
# No atom has this number: the server hands them out from 1 upwards.
NO_SUCH_ATOM = 0x1FFFFFF0


class Requestor:
    def __init__(self):
        self.x = xlib.load()
        self.display = xlib.open_display(self.x)
        self.window = self.new_window()
        self.clipboard = self.atom("CLIPBOARD")
        self.incr = self.atom("INCR")

    def new_window(self):
        window = self.x.XCreateSimpleWindow(self.display, self.x.XDefaultRootWindow(self.display), 0, 0, 1, 1, 0, 0, 0)
        self.x.XSelectInput(self.display, window, PROPERTY_CHANGE_MASK)
        return window

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def atom_name(self, atom):
        raw = self.x.XGetAtomName(self.display, atom)
        name = ctypes.string_at(raw).decode()
        self.x.XFree(raw)
        return name

    def convert(self, target, prop, window=None, flush=True):
        self.x.XConvertSelection(self.display, self.clipboard, self.atom(target), prop, window or self.window, 0)
        if flush:
            self.x.XFlush(self.display)

    def next_event(self, timeout):
        """The next event within timeout seconds, or None."""
        deadline = time.monotonic() + timeout
        while not self.x.XPending(self.display):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.x.XConnectionNumber(self.display)], [], [], left)
        event = XEvent()
        self.x.XNextEvent(self.display, ctypes.addressof(event))
        return event

    def wait_for(self, matches, timeout):
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            event = self.next_event(left)
            if event is not None and matches(event):
                return event
        return None

    def property_type(self, prop, window=None):
        """(type, length) of the property without reading it."""
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.x.XGetWindowProperty(self.display, window or self.window, prop, 0, 0, 0, ANY_PROPERTY_TYPE,
                                  ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data))
        if data:
            self.x.XFree(data)
        return kind.value, after.value

    def read(self, prop, window=None):
        """(type name, format, items) of the property; items are bytes, or a list for 32-bit ones."""
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.x.XGetWindowProperty(self.display, window or self.window, prop, 0, 1 << 24, 0, ANY_PROPERTY_TYPE,
                                  ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data))
        if not data:
            return None
        if fmt.value == 32:
            items = list((ctypes.c_ulong * count.value).from_address(data.value))
        else:
            items = ctypes.string_at(data.value, count.value * fmt.value // 8)
        self.x.XFree(data)
        return self.atom_name(kind.value) if kind.value else None, fmt.value, items

    def delete(self, prop, window=None):
        self.x.XDeleteProperty(self.display, window or self.window, prop)
        self.x.XFlush(self.display)

    def notified(self, timeout=10):
        return self.wait_for(lambda e: e.type == SELECTION_NOTIFY, timeout)

    def new_value(self, prop, timeout):
        return self.wait_for(lambda e: e.type == PROPERTY_NOTIFY and e.xproperty.atom == prop
                             and e.xproperty.state == PROPERTY_NEW_VALUE, timeout)

    def first_chunk(self, target):
        """Starts an INCR read and takes its first chunk: answers (property, chunk length)."""
        prop = self.atom("PASTORIUM_TEST_READ")
        self.convert(target, prop)
        event = self.notified()
        if event is None or event.xselection.property == 0:
            sys.exit("refused")
        if self.property_type(prop)[0] != self.incr:
            sys.exit("not an INCR reply")
        self.delete(prop)
        if self.new_value(prop, 10) is None:
            sys.exit("no first chunk")
        return prop, self.property_type(prop)[1]


class Replies:
    """Reads replies on (window, property) places as they come, INCR ones side by
    side: each piece is read and deleted when its new value is announced."""

    def __init__(self, requestor):
        self.requestor = requestor
        self.incr = {}  # place -> [type, bytearray]
        self.done = {}  # place -> (type, format, items)
        self.most_pieces = 0

    def take(self, window, prop):
        """The answer stands on the place: read it, or start its INCR transfer."""
        place = (window, prop)
        kind, fmt, items = self.requestor.read(prop, window) or (None, 0, b"")
        if kind == "INCR":
            self.incr[place] = [None, bytearray()]
        else:
            self.done[place] = (kind, fmt, items)
        self.requestor.delete(prop, window)

    def pieces_standing(self):
        return sum(1 for window, prop in self.incr if self.requestor.property_type(prop, window)[1] > 0)

    def finish(self, timeout=60):
        deadline = time.monotonic() + timeout
        while self.incr and (left := deadline - time.monotonic()) > 0:
            event = self.requestor.next_event(left)
            if event is None or event.type != PROPERTY_NOTIFY or event.xproperty.state != PROPERTY_NEW_VALUE:
                continue
            place = (event.xproperty.window, event.xproperty.atom)
            if place not in self.incr:
                continue
            self.most_pieces = max(self.most_pieces, self.pieces_standing())
            got = self.requestor.read(place[1], place[0])
            if got is None:
                continue  # announced before, and read already
            kind, _, data = got
            self.requestor.delete(place[1], place[0])
            if not data:
                self.done[place] = (self.incr[place][0], 8, bytes(self.incr.pop(place)[1]))
            else:
                self.incr[place][0] = kind
                self.incr[place][1] += data
        if self.incr:
            sys.exit(f"{len(self.incr)} INCR transfers never ended")

    def described(self, place):
        if place not in self.done:
            return None
        kind, fmt, items = self.done[place]
        if fmt == 32:
            raw = b"".join(item.to_bytes(4, "little") for item in items)
            return {"type": kind, "length": len(raw), "sha256": hashlib.sha256(raw).hexdigest(),
                    "atoms": [self.requestor.atom_name(item) for item in items] if kind == "ATOM" else None}
        answer = {"type": kind, "length": len(items), "sha256": hashlib.sha256(items).hexdigest()}
        if len(items) <= 4096:
            answer["hex"] = items.hex()
        return answer


def stall(count, target):
    requestor = Requestor()
    props = [requestor.atom(f"PASTORIUM_TEST_STALL_{i}") for i in range(count)]
    for prop in props:
        requestor.convert(target, prop)
    incr = 0
    for _ in props:
        event = requestor.notified()
        if event is not None and event.xselection.property and \
                requestor.property_type(event.xselection.property)[0] == requestor.incr:
            incr += 1
    print(f"ready {incr} {count}", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})


def abandon(target):
    requestor = Requestor()
    prop, length = requestor.first_chunk(target)
    requestor.delete(prop)
    requestor.x.XDestroyWindow(requestor.display, requestor.window)
    requestor.x.XFlush(requestor.display)
    print(f"abandoned {length}", flush=True)


def pause(seconds, target):
    requestor = Requestor()
    prop, _ = requestor.first_chunk(target)
    time.sleep(seconds)
    requestor.delete(prop)
    if requestor.new_value(prop, 2) is None:
        print("after-pause none", flush=True)
    else:
        print(f"after-pause more {requestor.property_type(prop)[1]}", flush=True)


def multiple(specs, read=True):
    requestor = Requestor()
    pairs = []
    props = []
    for i, spec in enumerate(specs):
        target, _, how = spec.partition(":")
        prop = NO_SUCH_ATOM if how == "bad" else requestor.atom(f"PASTORIUM_TEST_PART_{i}")
        props.append(prop)
        pairs += [requestor.atom(target), prop]
    items = (ctypes.c_ulong * len(pairs))(*pairs)
    request = requestor.atom("PASTORIUM_TEST_MULTIPLE")
    requestor.x.XChangeProperty(requestor.display, requestor.window, request, requestor.atom("ATOM_PAIR"), 32,
                                xlib.PROP_MODE_REPLACE, ctypes.addressof(items), len(pairs))
    requestor.convert("MULTIPLE", request)
    event = requestor.notified()
    if event is None or event.xselection.property == 0:
        print("null", flush=True)
        return
    _, _, answered = requestor.read(request)
    if not read:
        print(f"answered {sum(1 for i in range(len(props)) if answered[2 * i + 1])}", flush=True)
        return
    replies = Replies(requestor)
    at_once = 0
    places = []
    for i, prop in enumerate(props):
        if answered[2 * i + 1] == 0:
            places.append(None)
            continue
        kind, length = requestor.property_type(prop)
        if kind != requestor.incr:
            at_once += length
        replies.take(requestor.window, prop)
        places.append((requestor.window, prop))
    replies.finish()
    print(json.dumps({"replies": [replies.described(place) if place else None for place in places],
                      "at_once_bytes": at_once, "most_pieces_at_once": replies.most_pieces}), flush=True)


def convert(targets):
    requestor = Requestor()
    prop = requestor.atom("PASTORIUM_TEST_READ")
    windows = [requestor.new_window() for _ in targets]
    for window, target in zip(windows, targets):
        requestor.convert(target, prop, window, flush=False)
    requestor.x.XFlush(requestor.display)
    order = []
    refused = set()
    while len(order) < len(targets):
        event = requestor.notified(60)
        if event is None:
            sys.exit("a request was never answered")
        index = windows.index(event.xselection.requestor)
        order.append(index)
        if event.xselection.property == 0:
            refused.add(index)
    # Read only once every answer came: waiting for them drops other events.
    replies = Replies(requestor)
    for index, window in enumerate(windows):
        if index not in refused:
            replies.take(window, prop)
    replies.finish()
    print(json.dumps({"order": order,
                      "replies": [None if i in refused else replies.described((window, prop))
                                  for i, window in enumerate(windows)],
                      "most_pieces_at_once": replies.most_pieces}), flush=True)


def reuse(count):
    first = Requestor()
    prop = first.atom("PASTORIUM_TEST_QUEUED")
    for _ in range(count):
        first.convert("TARGETS", prop, flush=False)
    first.x.XFlush(first.display)
    if first.notified() is None:
        sys.exit("never answered")
    old_window = first.window
    first.x.XCloseDisplay(first.display)
    # The server gives a new client the lowest free slot, so the same ids, once it
    # has seen the old connection close; the connections that came too early stay
    # open, keeping their slots out of the way.
    tries = []
    while len(tries) < 50:
        tries.append(Requestor())
        if tries[-1].window == old_window:
            break
    second = tries[-1]
    read_prop = second.atom("PASTORIUM_TEST_READ")
    second.convert("UTF8_STRING", read_prop)
    event = second.notified()
    if event is None:
        sys.exit("never answered")
    got = second.read(event.xselection.property) if event.xselection.property else None
    print(json.dumps({"reused": second.window == old_window,
                      "target": second.atom_name(event.xselection.target),
                      "property": second.atom_name(event.xselection.property) if event.xselection.property else None,
                      "sha256": hashlib.sha256(got[2]).hexdigest() if got and got[1] == 8 else None}), flush=True)


def answered_pairs(requestor, request_prop, count):
    got = requestor.read(request_prop)
    if got is None or got[1] != 32 or len(got[2]) != 2 * count:
        return None
    return [i for i in range(count) if got[2][2 * i + 1]]


class Stream:
    """One connection of a stream: its window keeps IN_FLIGHT MULTIPLE requests unanswered."""

    def __init__(self, in_flight, targets, count=64):
        self.requestor = Requestor()
        self.count = count
        self.pair_props = [self.requestor.atom(f"PASTORIUM_TEST_PART_{i}") for i in range(count)]
        pairs = []
        for i, prop in enumerate(self.pair_props):
            pairs += [self.requestor.atom(targets[i % len(targets)]), prop]
        self.items = (ctypes.c_ulong * len(pairs))(*pairs)
        self.atom_pair = self.requestor.atom("ATOM_PAIR")
        self.multiple = self.requestor.atom("MULTIPLE")
        # Each request in flight has its own list: an answer writes its list back.
        for i in range(in_flight):
            self.ask(self.requestor.atom(f"PASTORIUM_TEST_MULTIPLE_{i}"))
        self.requestor.x.XFlush(self.requestor.display)

    def ask(self, prop):
        x = self.requestor.x
        x.XChangeProperty(self.requestor.display, self.requestor.window, prop, self.atom_pair, 32,
                          xlib.PROP_MODE_REPLACE, ctypes.addressof(self.items), len(self.items))
        self.requestor.convert("MULTIPLE", prop, flush=False)

    def fileno(self):
        return self.requestor.x.XConnectionNumber(self.requestor.display)

    def answers(self):
        """The MULTIPLE answers that came: their properties (0 when refused)."""
        x, display = self.requestor.x, self.requestor.display
        got = []
        while x.XPending(display):
            event = XEvent()
            x.XNextEvent(display, ctypes.addressof(event))
            if event.type == SELECTION_NOTIFY and event.xselection.target == self.multiple:
                got.append(event.xselection.property)
        return got

    def check(self, prop, expected_pairs):
        """The sha256 of the first pair's reply when the answered pairs are the expected ones, else None."""
        listed = self.requestor.read(prop)
        if listed is None or listed[1] != 32 or len(listed[2]) != 2 * self.count:
            return None
        if [i for i in range(self.count) if listed[2][2 * i + 1]] != expected_pairs:
            return None
        reply = self.requestor.read(self.pair_props[0])
        return hashlib.sha256(reply[2]).hexdigest() if reply and reply[1] == 8 else None


def stream(connections, in_flight, targets):
    streams = [Stream(in_flight, targets) for _ in range(connections)]
    expected_pairs = list(range(min(len(targets), 64)))
    first_reply = None
    answered = refused = wrong = 0
    deadline = time.monotonic() + 120
    signals = {signal.SIGUSR1, signal.SIGTERM, signal.SIGINT}
    while time.monotonic() < deadline:
        got = signal.sigtimedwait(signals, 0)
        if got is not None and got.si_signo == signal.SIGUSR1:
            print(f"answered {answered}", flush=True)
        elif got is not None:
            break
        ready, _, _ = select.select(streams, [], [], 0.5)
        for one in ready:
            for prop in one.answers():
                if not prop:
                    refused += 1
                    continue
                answered += 1
                # Reading is slower than asking: a sample of the answers is read.
                if answered % 8 == 1:
                    digest = one.check(prop, expected_pairs)
                    if digest is None or (first_reply is not None and digest != first_reply):
                        wrong += 1
                    if first_reply is None:
                        first_reply = digest
                        print(f"ready {digest}", flush=True)
                one.ask(prop)
            one.requestor.x.XFlush(one.requestor.display)
    print(json.dumps({"answered": answered, "refused": refused, "wrong": wrong}), flush=True)


def main():
    mode, rest = sys.argv[1], sys.argv[2:]
    if mode == "stall":
        stall(int(rest[0]), rest[1] if len(rest) > 1 else "UTF8_STRING")
    elif mode == "abandon":
        abandon(rest[0] if rest else "UTF8_STRING")
    elif mode == "multiple":
        multiple(rest)
    elif mode in ("flood", "flood-unread"):
        count, targets = int(rest[0]), rest[1:]
        multiple([targets[i % len(targets)] for i in range(count)], read=mode == "flood")
    elif mode == "convert":
        convert(rest)
    elif mode == "reuse":
        reuse(int(rest[0]))
    elif mode == "stream":
        stream(int(rest[0]), int(rest[1]), rest[2:])
    elif mode == "pause":
        pause(float(rest[0]), rest[1] if len(rest) > 1 else "UTF8_STRING")
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGUSR1})
    main()
