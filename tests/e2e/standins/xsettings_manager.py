#!/usr/bin/python3
"""The desktop's settings manager (XSETTINGS, as a settings daemon runs it), giving one setting:
the interface font, Gtk/FontName.

    xsettings_manager.py FONT_NAME [LATER_FONT_NAME]

Owns the screen's _XSETTINGS_S0 selection and prints "ready" once GTK clients can read FONT_NAME.
On SIGUSR1 it gives LATER_FONT_NAME instead, as a user changing the font would, and prints
"changed".
"""
import ctypes
import signal
import struct
import sys
import threading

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


def main():
    fonts = sys.argv[1:]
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
    changed = threading.Event()
    signal.signal(signal.SIGUSR1, lambda *_: changed.set())
    print("ready", flush=True)
    while True:
        if changed.wait(3600) and len(fonts) > 1:
            changed.clear()
            publish(1, fonts[1])
            print("changed", flush=True)


if __name__ == "__main__":
    main()
