#!/usr/bin/python3
"""An owner of the CLIPBOARD selection that misbehaves as a hostile or broken
application might: it lets its text out a little at a time by INCR, lies about
its size, or offers an outsized list of targets.

    hostile_owner.py [--interval SECONDS] [--chunk BYTES] [--hint BYTES] [--finish] [--unasked]
                     [--whole] [--long-target BYTES --repeat COUNT] TEXT

Takes the selection, prints "ready <window id>", offers TARGETS and UTF8_STRING
(and, with --long-target, one target named by BYTES letters, COUNT times over),
and answers UTF8_STRING with an INCR header holding the hint (the text's length
unless given). After each deletion of the property it waits the interval (1 s)
and writes the next chunk (1 byte), then prints "sent <bytes so far>". With
--finish the empty chunk follows the text; without it the text never ends and
starts again from its first byte. With --unasked it writes the first chunk
right after the header and each next one when the interval has passed, whether
or not the requestor took the last. With --whole it answers UTF8_STRING with
the text at once instead. It goes on after another client takes the
selection, and ignores X errors (a requestor's window that is gone).
"""
import argparse
import ctypes
import select
import signal
import sys
import time

import xlib as x
from xlib import XEvent, XSelectionEvent

PROPERTY_NOTIFY, SELECTION_REQUEST, SELECTION_NOTIFY = 28, 30, 31
PROPERTY_DELETE = 1
PROPERTY_CHANGE_MASK = 1 << 22
XA_ATOM = 4


class TrickleOwner:
    def __init__(self, options):
        self.options = options
        self.text = options.text.encode()
        self.x = x.load()
        self.display = x.open_display(self.x)
        self.on_error = x.ERROR_HANDLER(lambda display, error: 0)
        self.x.XSetErrorHandler(self.on_error)
        self.window = self.x.XCreateSimpleWindow(self.display, self.x.XDefaultRootWindow(self.display),
                                                 0, 0, 1, 1, 0, 0, 0)
        self.clipboard = self.atom("CLIPBOARD")
        self.targets = self.atom("TARGETS")
        self.utf8 = self.atom("UTF8_STRING")
        self.incr = self.atom("INCR")
        offered = [self.targets, self.utf8]
        if options.long_target:
            offered += [self.atom("n" * options.long_target)] * options.repeat
        self.offered = (ctypes.c_ulong * len(offered))(*offered)
        # (requestor, property) -> [bytes sent, when the next chunk is due or None while the requestor reads]
        self.transfers = {}

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def put(self, window, prop, kind, fmt, data, count):
        self.x.XChangeProperty(self.display, window, prop, kind, fmt, x.PROP_MODE_REPLACE, data, count)

    def answer(self, request):
        prop = request.property or request.target
        if request.target == self.targets:
            self.put(request.requestor, prop, XA_ATOM, 32, ctypes.addressof(self.offered), len(self.offered))
        elif request.target == self.utf8 and self.options.whole:
            self.put(request.requestor, prop, self.utf8, 8, self.text, len(self.text))
        elif request.target == self.utf8:
            self.x.XSelectInput(self.display, request.requestor, PROPERTY_CHANGE_MASK)
            hint = (ctypes.c_ulong * 1)(self.options.hint if self.options.hint is not None else len(self.text))
            self.put(request.requestor, prop, self.incr, 32, ctypes.addressof(hint), 1)
            self.transfers[(request.requestor, prop)] = [0, time.monotonic() if self.options.unasked else None]
        else:
            prop = 0
        reply = XEvent()
        reply.xselection = XSelectionEvent(type=SELECTION_NOTIFY, requestor=request.requestor,
                                           selection=request.selection, target=request.target, property=prop,
                                           time=request.time)
        self.x.XSendEvent(self.display, request.requestor, 0, 0, ctypes.addressof(reply))
        self.x.XFlush(self.display)

    def send_next(self, key):
        sent, _ = self.transfers[key]
        if self.options.finish and sent >= len(self.text):
            self.put(key[0], key[1], self.utf8, 8, None, 0)
            del self.transfers[key]
        else:
            start = sent % len(self.text)
            chunk = self.text[start:start + self.options.chunk]
            self.put(key[0], key[1], self.utf8, 8, chunk, len(chunk))
            self.transfers[key] = [sent + len(chunk),
                                   time.monotonic() + self.options.interval if self.options.unasked else None]
            print(f"sent {sent + len(chunk)}", flush=True)
        self.x.XFlush(self.display)

    def run(self):
        self.x.XSetSelectionOwner(self.display, self.clipboard, self.window, 0)
        if self.x.XGetSelectionOwner(self.display, self.clipboard) != self.window:
            sys.exit("the selection was not taken")
        print(f"ready {self.window}", flush=True)
        event = XEvent()
        while True:
            due = [when for _, when in self.transfers.values() if when is not None]
            timeout = max(0.0, min(due) - time.monotonic()) if due else None
            if not self.x.XPending(self.display):
                select.select([self.x.XConnectionNumber(self.display)], [], [], timeout)
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.addressof(event))
                if event.type == SELECTION_REQUEST:
                    self.answer(event.xselectionrequest)
                elif event.type == PROPERTY_NOTIFY and event.xproperty.state == PROPERTY_DELETE:
                    key = (event.xproperty.window, event.xproperty.atom)
                    if key in self.transfers and not self.options.unasked:
                        self.transfers[key][1] = time.monotonic() + self.options.interval
            now = time.monotonic()
            for key in [key for key, (_, when) in self.transfers.items() if when is not None and when <= now]:
                self.send_next(key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--chunk", type=int, default=1)
    parser.add_argument("--hint", type=int)
    parser.add_argument("--finish", action="store_true")
    parser.add_argument("--unasked", action="store_true")
    parser.add_argument("--whole", action="store_true")
    parser.add_argument("--long-target", type=int, default=0)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("text")
    TrickleOwner(parser.parse_args()).run()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
