#!/usr/bin/python3
"""A window that receives file drops and records them, standing in for a file manager.

    drop_window.py RECORD_FILE

Every drop of text/uri-list appends one JSON line to RECORD_FILE: the URIs and,
for each, whether its file existed when it arrived. Prints "ready <window id>".
"""
import json
import os
import sys
from urllib.parse import unquote, urlparse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

from shown_window import show_and_run  # noqa: E402


def main():
    record = sys.argv[1]
    window = Gtk.Window(title="Drop here")
    window.set_wmclass("dropwindow", "DropWindow")
    window.set_default_size(300, 300)
    window.move(600, 100)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="Drop files here"))
    window.add(area)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    area.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    area.drag_dest_set_target_list(targets)

    def received(widget, context, x, y, data, info, time):
        uris = list(data.get_uris() or [])
        paths = [unquote(urlparse(uri).path) for uri in uris]
        line = {"uris": uris, "existed": [os.path.exists(p) for p in paths]}
        with open(record, "a", encoding="utf-8") as out:
            out.write(json.dumps(line) + "\n")

    area.connect("drag-data-received", received)
    show_and_run(window)


if __name__ == "__main__":
    main()
