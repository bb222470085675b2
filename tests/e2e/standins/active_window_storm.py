#!/usr/bin/python3
"""A client that rewrites the root window's _NET_ACTIVE_WINDOW as fast as asked,
each time to a window whose WM_CLASS has just been given a new class.

    active_window_storm.py RATE SECONDS LAST_CLASS

Prints "ready <window id>", then for SECONDS makes RATE changes a second
(classes "Storm1", "Storm2", ...), then gives the window the class LAST_CLASS,
makes it active once more and prints "done <changes made>". On SIGTERM it puts
back the active window it found and ends.
"""
import ctypes
import os
import signal
import sys
import time

import xlib as x
from xlib import PROP_MODE_REPLACE, XA_CARDINAL, XA_STRING, XA_WINDOW, XA_WM_CLASS


def main():
    rate, seconds, last_class = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    xlib = x.load()
    display = x.open_display(xlib)
    root = xlib.XDefaultRootWindow(display)
    active_atom = xlib.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)
    pid_atom = xlib.XInternAtom(display, b"_NET_WM_PID", 0)

    def active_window():
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        xlib.XGetWindowProperty(display, root, active_atom, 0, 1, 0, XA_WINDOW, ctypes.byref(actual_type),
                                ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                                ctypes.byref(data))
        found = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if data and count.value else 0
        if data:
            xlib.XFree(data)
        return found

    before = active_window()
    window = xlib.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    pid = ctypes.c_ulong(os.getpid())
    xlib.XChangeProperty(display, window, pid_atom, XA_CARDINAL, 32, PROP_MODE_REPLACE, ctypes.byref(pid), 1)
    target = ctypes.c_ulong(window)

    def make_active(klass):
        name = klass.lower().encode() + b"\0" + klass.encode() + b"\0"
        xlib.XChangeProperty(display, window, XA_WM_CLASS, XA_STRING, 8, PROP_MODE_REPLACE, name, len(name))
        xlib.XChangeProperty(display, root, active_atom, XA_WINDOW, 32, PROP_MODE_REPLACE, ctypes.byref(target), 1)

    xlib.XSync(display, 0)
    print(f"ready {window}", flush=True)

    made = 0
    start = time.monotonic()
    batch = max(1, rate // 100)
    while time.monotonic() - start < seconds:
        for _ in range(batch):
            made += 1
            make_active(f"Storm{made}")
        xlib.XFlush(display)
        ahead = start + made / rate - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
    make_active(last_class)
    xlib.XSync(display, 0)
    print(f"done {made}", flush=True)

    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    target.value = before
    xlib.XChangeProperty(display, root, active_atom, XA_WINDOW, 32, PROP_MODE_REPLACE, ctypes.byref(target), 1)
    xlib.XSync(display, 0)


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
