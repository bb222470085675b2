#!/usr/bin/python3
"""A stand-in for the desktop's org.freedesktop.portal.Background on the session bus.

usage: background_portal.py grant|refuse|fail LOG_FILE

grant answers every request with response 0 and the autostart value asked for,
refuse with 1 (the user said no), fail with 2. Each request's options are
appended to LOG_FILE as one JSON line. Prints "ready" once the name is owned.
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODE, LOG = sys.argv[1], sys.argv[2]
PORTAL_PATH = "/org/freedesktop/portal/desktop"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Background", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def RequestBackground(self, parent_window, options, sender):
        token = str(options.get("handle_token", "t"))
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender[1:].replace(".", "_"), token)
        autostart = bool(options.get("autostart", False))
        logged = {"parent_window": str(parent_window), "autostart": autostart,
                  "reason": str(options.get("reason", ""))}
        if "commandline" in options:
            logged["commandline"] = [str(word) for word in options["commandline"]]
        with open(LOG, "a") as log:
            log.write(json.dumps(logged) + "\n")
        request = Request(self.connection, path)

        def respond():
            if MODE == "grant":
                request.Response(dbus.UInt32(0), {"background": dbus.Boolean(True),
                                                  "autostart": dbus.Boolean(autostart)})
            elif MODE == "refuse":
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            else:
                request.Response(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
            request.remove_from_connection()
            return False

        # The answer follows the method's reply, as a real portal's dialog would.
        GLib.timeout_add(20, respond)
        return dbus.ObjectPath(path)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, PORTAL_PATH)
print("ready", flush=True)
GLib.MainLoop().run()
