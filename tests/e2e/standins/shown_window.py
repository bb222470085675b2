"""Shows a stand-in's window, says "ready <window id>" once it is mapped, and runs until it closes."""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402,F401


def show_and_run(window):
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", window.get_window().get_xid(), flush=True))
    window.show_all()
    Gtk.main()
