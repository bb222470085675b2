#!/usr/bin/python3
"""The desktop's settings manager (XSETTINGS, as a settings daemon runs it), giving one setting:
the interface font, Gtk/FontName.

    xsettings_manager.py [--every SECONDS] FONT_NAME [LATER_FONT_NAME]

A font name given as @FILE is read from that file (one argument holds at most 128 KiB).
Owns the screen's _XSETTINGS_S0 selection and prints "ready" once GTK clients can read FONT_NAME.
On SIGUSR1 it gives LATER_FONT_NAME instead, as a user changing the font would, and prints
"changed". On SIGUSR2 it starts a burst, giving the two names in turn, LATER_FONT_NAME first, one
every SECONDS (default 0: as fast as the server takes them), and prints "burst started"; on the
next SIGUSR2 it ends the burst on LATER_FONT_NAME and prints "burst ended" and how many it gave.
"""
import argparse
import ctypes
import pathlib
import signal
import struct
import sys
import threading
import time

import xlib

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
CURRENT_TIME = 0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def settings_bytes(serial, font_name):
    """The _XSETTINGS_SETTINGS property, least significant byte first: one string setting."""
    name, value = b"Gtk/FontName", font_name.encode()
    setting = (struct.pack("<BxH", 1, len(name)) + padded(name) + struct.pack("<I", serial)
               + struct.pack("<I", len(value)) + padded(value))
    return struct.pack("<B3xII", 0, serial, 1) + setting


def font_name(argument):
    return pathlib.Path(argument[1:]).read_text() if argument.startswith("@") else argument


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--every", type=float, default=0)
    parser.add_argument("fonts", nargs="+", type=font_name)
    options = parser.parse_args()
    fonts = options.fonts
    x = xlib.load()
    display = xlib.open_display(x)
    root = x.XDefaultRootWindow(display)
    window = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    selection = x.XInternAtom(display, b"_XSETTINGS_S0", 0)
    settings = x.XInternAtom(display, b"_XSETTINGS_SETTINGS", 0)
    manager = x.XInternAtom(display, b"MANAGER", 0)

    def publish(serial, font_name):
        data = settings_bytes(serial, font_name)
        buffer = ctypes.create_string_buffer(data, len(data))
        x.XChangeProperty(display, window, settings, settings, 8, xlib.PROP_MODE_REPLACE, buffer, len(data))
        x.XSync(display, 0)

    publish(0, fonts[0])
    x.XSetSelectionOwner(display, selection, window, CURRENT_TIME)
    if x.XGetSelectionOwner(display, selection) != window:
        sys.exit("another settings manager runs")
    # Clients already running learn of the new manager from the root window.
    event = XClientMessageEvent(type=CLIENT_MESSAGE, send_event=1, display=display, window=root,
                                message_type=manager, format=32)
    event.data[:] = [CURRENT_TIME, selection, window, 0, 0]
    x.XSendEvent(display, root, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
    x.XSync(display, 0)
    later = fonts[-1]
    turns = [later, fonts[0]]
    asked = threading.Event()
    changes, bursts = [0], [0]

    def change(*_):
        changes[0] += 1
        asked.set()

    def burst(*_):
        bursts[0] += 1
        asked.set()

    signal.signal(signal.SIGUSR1, change)
    signal.signal(signal.SIGUSR2, burst)
    print("ready", flush=True)
    serial = 0
    while True:
        asked.wait()
        asked.clear()
        if changes[0]:
            changes[0] -= 1
            serial += 1
            publish(serial, later)
            print("changed", flush=True)
        if bursts[0] % 2:
            print("burst started", flush=True)
            given, began = 0, time.monotonic()
            while bursts[0] % 2:
                serial += 1
                publish(serial, turns[given % 2])
                given += 1
                time.sleep(max(0.0, began + given * options.every - time.monotonic()))
            if given % 2 == 0:
                serial += 1
                publish(serial, later)
                given += 1
            print("burst ended", given, flush=True)


if __name__ == "__main__":
    main()
