#!/usr/bin/python3
"""An owner of the CLIPBOARD selection that never answers a request, as a hung
application would.

    silent_owner.py

Takes the selection with a window of its own, prints "ready <window id>" and
then never reads an event, so every request for targets or data goes unanswered.
"""
import signal
import sys

import xlib as x


def main():
    xlib = x.load()
    display = x.open_display(xlib)
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    clipboard = xlib.XInternAtom(display, b"CLIPBOARD", 0)
    xlib.XSetSelectionOwner(display, clipboard, window, 0)
    if xlib.XGetSelectionOwner(display, clipboard) != window:
        sys.exit("the selection was not taken")
    print(f"ready {window}", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
