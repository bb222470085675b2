#!/usr/bin/python3
"""A requestor of the CLIPBOARD selection that reads incremental (INCR) replies
badly on purpose, as a hung or crashed application would.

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
        asks MULTIPLE for the targets, each into its own property; prints one
        JSON line: per target, null when refused, else the reply's type and
        its bytes as hex (a 32-bit reply as its atom names).
"""
import json
import ctypes
import select
import signal
import sys
import time

import xlib

SELECTION_NOTIFY = 31
PROPERTY_NOTIFY = 28
PROPERTY_NEW_VALUE = 0
PROPERTY_CHANGE_MASK = 1 << 22
ANY_PROPERTY_TYPE = 0


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselection", XSelectionEvent), ("xproperty", XPropertyEvent),
                ("pad", ctypes.c_long * 24)]


class Requestor:
    def __init__(self):
        self.x = xlib.load()
        self.display = xlib.open_display(self.x)
        self.window = self.x.XCreateSimpleWindow(self.display, self.x.XDefaultRootWindow(self.display),
                                                 0, 0, 1, 1, 0, 0, 0)
        self.x.XSelectInput(self.display, self.window, PROPERTY_CHANGE_MASK)
        self.clipboard = self.atom("CLIPBOARD")
        self.incr = self.atom("INCR")

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def convert(self, target, prop):
        self.x.XConvertSelection(self.display, self.clipboard, self.atom(target), prop, self.window, 0)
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

    def property_type(self, prop):
        """(type, length) of the property without reading it."""
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.x.XGetWindowProperty(self.display, self.window, prop, 0, 0, 0, ANY_PROPERTY_TYPE, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if data:
            self.x.XFree(data)
        return kind.value, after.value

    def atom_name(self, atom):
        raw = self.x.XGetAtomName(self.display, atom)
        name = ctypes.string_at(raw).decode()
        self.x.XFree(raw)
        return name

    def read(self, prop):
        """(type name, format, items) of the property; items are bytes, or a list for 32-bit ones."""
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.x.XGetWindowProperty(self.display, self.window, prop, 0, 1 << 24, 0, ANY_PROPERTY_TYPE,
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

    def delete(self, prop):
        self.x.XDeleteProperty(self.display, self.window, prop)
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


def multiple(targets):
    requestor = Requestor()
    props = [requestor.atom(f"PASTORIUM_TEST_PART_{i}") for i in range(len(targets))]
    pairs = []
    for target, prop in zip(targets, props):
        pairs += [requestor.atom(target), prop]
    items = (ctypes.c_ulong * len(pairs))(*pairs)
    request = requestor.atom("PASTORIUM_TEST_MULTIPLE")
    requestor.x.XChangeProperty(requestor.display, requestor.window, request, requestor.atom("ATOM_PAIR"), 32, xlib.PROP_MODE_REPLACE,
                                ctypes.addressof(items), len(pairs))
    requestor.convert("MULTIPLE", request)
    event = requestor.notified()
    if event is None or event.xselection.property == 0:
        print("null", flush=True)
        return
    _, _, answered = requestor.read(request)
    result = {}
    for i, target in enumerate(targets):
        if answered[2 * i + 1] == 0:
            result[target] = None
            continue
        kind, fmt, part = requestor.read(props[i])
        result[target] = [kind, [requestor.atom_name(a) for a in part] if fmt == 32 else part.hex()]
    print(json.dumps(result), flush=True)


def main():
    mode, rest = sys.argv[1], sys.argv[2:]
    if mode == "stall":
        stall(int(rest[0]), rest[1] if len(rest) > 1 else "UTF8_STRING")
    elif mode == "abandon":
        abandon(rest[0] if rest else "UTF8_STRING")
    elif mode == "multiple":
        multiple(rest)
    elif mode == "pause":
        pause(float(rest[0]), rest[1] if len(rest) > 1 else "UTF8_STRING")
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
