#!/usr/bin/python3
"""A desktop panel down the screen's right edge that keeps other windows out of its
strip (_NET_WM_STRUT_PARTIAL), as a dock or a side bar does.

    right_panel.py WIDTH

It prints "ready <window id>" once mapped and runs until it is ended.
"""
import ctypes
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402,F401

import xlib as x  # noqa: E402
from shown_window import show_and_run  # noqa: E402
from xlib import PROP_MODE_REPLACE, XA_CARDINAL  # noqa: E402


def claim_strip(xid, width, screen_height):
    """The strut is set before the panel maps: a window manager reads it as it takes the window on."""
    lib = x.load()
    display = lib.XOpenDisplay(None)
    # left, right, top, bottom, then the start and end of each side's strip.
    partial = (ctypes.c_long * 12)(0, width, 0, 0, 0, 0, 0, screen_height - 1, 0, 0, 0, 0)
    for name, count in ((b"_NET_WM_STRUT_PARTIAL", 12), (b"_NET_WM_STRUT", 4)):
        lib.XChangeProperty(display, xid, lib.XInternAtom(display, name, 0), XA_CARDINAL, 32, PROP_MODE_REPLACE,
                            partial, count)
    lib.XSync(display, 0)
    lib.XCloseDisplay(display)


def main():
    width = int(sys.argv[1])
    screen = Gdk.Display.get_default().get_monitor(0).get_geometry()
    window = Gtk.Window(title="Panel")
    window.set_type_hint(Gdk.WindowTypeHint.DOCK)
    window.set_decorated(False)
    window.set_default_size(width, screen.height)
    window.move(screen.x + screen.width - width, screen.y)
    window.realize()
    claim_strip(window.get_window().get_xid(), width, screen.height)
    show_and_run(window)


if __name__ == "__main__":
    main()
