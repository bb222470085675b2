#!/usr/bin/python3
"""A plain window that can take the focus, standing in for another application.

    focus_window.py CLASS TITLE

Its WM_CLASS is CLASS (the desktop entry lookup falls back to it), its
_NET_WM_PID this process. It prints "ready <window id>" once mapped.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

from shown_window import show_and_run  # noqa: E402


def main():
    klass, title = sys.argv[1], sys.argv[2]
    GLib.set_prgname(klass.lower())
    Gtk.Window.set_default_icon_name("text-editor")
    window = Gtk.Window(title=title)
    window.set_wmclass(klass.lower(), klass)
    window.set_default_size(300, 200)
    entry = Gtk.Entry()
    window.add(entry)
    show_and_run(window)


if __name__ == "__main__":
    main()
