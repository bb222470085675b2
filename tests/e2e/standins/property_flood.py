#!/usr/bin/python3
"""A client that floods another client with X events: it changes and deletes a
property on the CLIPBOARD owner's window in a tight loop, each pair a
PropertyNotify of a new value and one of a deletion there.

    property_flood.py [MARK]

Finds the selection's owner window, prints "ready <window id>", then sends
pairs until SIGTERM/SIGINT comes. Prints "passed <MARK>" once MARK pairs were
sent, "sent <pairs so far>" on SIGUSR1, and "done <pairs>" at the end (each
pair counted was flushed to the server).
"""
import ctypes
import signal
import sys

import xlib as x

# Requests sent between flushes: enough to keep the server busy, few enough to ask again soon.
BATCH = 2000


def main():
    mark = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    lib = x.load()
    display = x.open_display(lib)
    on_error = x.ERROR_HANDLER(lambda display, error: 0)
    lib.XSetErrorHandler(on_error)
    owner = lib.XGetSelectionOwner(display, lib.XInternAtom(display, b"CLIPBOARD", 0))
    if not owner:
        sys.exit("nobody owns the selection")
    prop = lib.XInternAtom(display, b"PASTORIUM_TEST_FLOOD", 0)
    value = ctypes.create_string_buffer(b"x")
    change, delete, flush = lib.XChangeProperty, lib.XDeleteProperty, lib.XFlush
    print(f"ready {owner}", flush=True)
    wanted = {signal.SIGUSR1, signal.SIGTERM, signal.SIGINT}
    sent = 0
    while True:
        for _ in range(BATCH):
            change(display, owner, prop, x.XA_STRING, 8, x.PROP_MODE_REPLACE, value, 1)
            delete(display, owner, prop)
        flush(display)
        if sent < mark <= sent + BATCH:
            print(f"passed {mark}", flush=True)
        sent += BATCH
        got = signal.sigtimedwait(wanted, 0)
        if got is not None and got.si_signo == signal.SIGUSR1:
            print(f"sent {sent}", flush=True)
        elif got is not None:
            break
    print(f"done {sent}", flush=True)


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGUSR1})
    main()
