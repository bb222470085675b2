#!/usr/bin/python3
"""A stand-in for the desktop's XDG portal with GlobalShortcuts, on the session bus.

    global_shortcuts_portal.py offered|absent LOG_FILE [ANSWER] [--replace]

"offered" serves org.freedesktop.portal.GlobalShortcuts (version 1); "absent" owns
org.freedesktop.portal.Desktop without it, as the portal of a desktop with no
GlobalShortcuts backend (GNOME before 48) does. Every call is appended to LOG_FILE
as one JSON line. ANSWER is how BindShortcuts answers from the start (see Answer
below; "grant" when not given). The name may be taken over by a later stand-in:
with --replace this one takes it from a running one, which keeps running without
it (its sessions still open), as a portal service replaced in place; the test
reaches that one by its unique name. A session binds its shortcuts once, as the portal's documentation
says. The test steers it through com.orrinvaleworks.pastorium.PortalStandIn, on the
portal's own path:

- Answer(s): how BindShortcuts answers from now on: "grant" binds the preferred
  trigger and describes it as KDE Plasma does ("CTRL+grave" is "Ctrl+`"),
  "other:TEXT" binds a trigger of the desktop's choice described as TEXT, "refuse"
  ends the request with response 1 (the user said no), "fail" answers the call with
  a D-Bus error, "silent" answers CreateSession and BindShortcuts but holds their
  Response back (a dialog nobody answers).
- Release(): answers every held request that was not closed as "grant" would.
- Flood(u pairs): Activated then Deactivated, that many times, for every bound shortcut.
- Stream(u ms): Activated then Deactivated for every bound shortcut, a pair every
  2 ms or so, for that many milliseconds: a flood spread over time, meant to send
  no two presses as far apart as a person's. Answers how many pairs it sent.
- Activate, Flood and Stream log what they sent as {"call": "Sent", "pairs", "first",
  "last", "pauses"}: the monotonic clock (seconds, the clock every process of the
  machine reads) at the first and last pair, and every gap between two pairs of
  20 ms or more, which the stand-in's own scheduling may put into any of them.
- Activate(s token): Activated, then Deactivated, for each shortcut of every open
  session with bound shortcuts; a token that is not empty goes in Activated's options
  as "activation_token". Answers how many shortcuts it was sent for.
- Change(s text): ShortcutsChanged for every open session with bound shortcuts, each
  shortcut now described as TEXT.

Prints "ready UNIQUE_NAME" once the name is owned.
"""
import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODE, LOG = sys.argv[1], sys.argv[2]
REPLACE = "--replace" in sys.argv[3:]
STARTING_ANSWER = next((arg for arg in sys.argv[3:] if arg != "--replace"), "grant")
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CONTROL = "com.orrinvaleworks.pastorium.PortalStandIn"
MODIFIER_WORDS = {"CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift", "LOGO": "Meta"}
KEY_WORDS = {"grave": "`", "space": "Space"}

answer = STARTING_ANSWER
sessions = {}
# Requests answered by "silent" mode's Release: path -> how to answer.
held = {}


def log(entry):
    with open(LOG, "a") as out:
        out.write(json.dumps(entry) + "\n")


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    return str(value)


def described(trigger):
    """A trigger in the words KDE Plasma uses for it."""
    *modifiers, key = trigger.split("+")
    key = KEY_WORDS.get(key, key.upper() if len(key) == 1 else key)
    return "+".join([MODIFIER_WORDS.get(m, m) for m in modifiers] + [key])


def failure(name, text):
    return dbus.exceptions.DBusException(text, name=name)


def shortcut_list(bound):
    return dbus.Array([dbus.Struct((dbus.String(i), dbus.Dictionary(p, signature="sv"))) for i, p in bound],
                      signature="(sa{sv})")


def object_path_element(sender):
    return sender[1:].replace(".", "_")


class Sending:
    """When the pairs of one call went out, logged once the call has sent them all."""

    PAUSE = 0.02

    def __init__(self):
        self.pairs = 0
        self.first = self.last = None
        self.pauses = []

    def pair(self):
        now = time.monotonic()
        if self.last is not None and now - self.last >= self.PAUSE:
            self.pauses.append(round(now - self.last, 4))
        if self.first is None:
            self.first = now
        self.last = now
        self.pairs += 1

    def log(self):
        log({"call": "Sent", "pairs": self.pairs, "first": self.first, "last": self.last, "pauses": self.pauses})


class Request(dbus.service.Object):
    def __init__(self, connection, path):
        super().__init__(connection, path)
        self.path = path

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        log({"call": "CloseRequest", "request": self.path})
        held.pop(self.path, None)
        self.remove_from_connection()

    def answer_later(self, response, results):
        def respond():
            self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            self.remove_from_connection()
            return False

        # The answer follows the method's reply, as a real portal's dialog would.
        GLib.timeout_add(20, respond)


class Session(dbus.service.Object):
    def __init__(self, connection, path):
        super().__init__(connection, path)
        self.path = path
        self.bound = None
        self.open = True

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        log({"call": "Close", "session": self.path})
        self.open = False
        self.remove_from_connection()


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        log({"call": "Get", "interface": str(interface), "name": str(name)})
        if MODE != "offered" or interface != SHORTCUTS or name != "version":
            raise failure("org.freedesktop.DBus.Error.InvalidArgs", f"No such interface “{interface}”")
        return dbus.UInt32(1)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        log({"call": "CreateSession", "options": plain(options)})
        if MODE != "offered":
            raise failure("org.freedesktop.DBus.Error.UnknownMethod", "No such interface")
        path = "%s/session/%s/%s" % (PORTAL_PATH, object_path_element(sender), options["session_handle_token"])
        request_path = "%s/request/%s/%s" % (PORTAL_PATH, object_path_element(sender), options["handle_token"])
        request = Request(self.connection, request_path)

        def respond():
            sessions[path] = Session(self.connection, path)
            # A string, though it names an object: the portal's documented mistake.
            request.answer_later(0, {"session_handle": dbus.String(path)})

        if answer == "silent":
            held[request_path] = respond
        else:
            respond()
        return dbus.ObjectPath(request_path)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender):
        log({"call": "BindShortcuts", "session": str(session_handle), "shortcuts": plain(shortcuts),
             "parent_window": str(parent_window), "options": plain(options)})
        if answer == "fail":
            raise failure("org.freedesktop.DBus.Error.Failed", "the stand-in portal fails")
        session = sessions.get(str(session_handle))
        if session is None or not session.open or session.bound is not None:
            raise failure("org.freedesktop.DBus.Error.AccessDenied", "Invalid session")
        request_path = "%s/request/%s/%s" % (PORTAL_PATH, object_path_element(sender), options["handle_token"])
        request = Request(self.connection, request_path)
        if answer == "silent":
            held[request_path] = lambda: self.bind(session, shortcuts, request, "grant")
        else:
            self.bind(session, shortcuts, request, answer)
        return dbus.ObjectPath(request_path)

    def bind(self, session, shortcuts, request, how):
        if how == "refuse":
            session.bound = []
            request.answer_later(1, {})
        else:
            bound = []
            for shortcut_id, properties in shortcuts:
                text = how[len("other:"):] if how.startswith("other:") else described(
                    str(properties.get("preferred_trigger", "")))
                bound.append((str(shortcut_id), {"description": properties.get("description", ""),
                                                 "trigger_description": dbus.String(text)}))
            session.bound = bound
            log({"call": "Bound", "session": session.path})
            request.answer_later(0, {"shortcuts": shortcut_list(bound)})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    def bound_sessions(self):
        return [s for s in sessions.values() if s.open and s.bound]

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Answer(self, how):
        global answer
        answer = str(how)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Activate(self, token):
        sent = Sending()
        now = GLib.get_monotonic_time() // 1000
        for session in self.bound_sessions():
            for shortcut_id, _ in session.bound:
                options = {"activation_token": dbus.String(token)} if token else {}
                path = dbus.ObjectPath(session.path)
                self.Activated(path, shortcut_id, dbus.UInt64(now), dbus.Dictionary(options, signature="sv"))
                self.Deactivated(path, shortcut_id, dbus.UInt64(now + 40), dbus.Dictionary({}, signature="sv"))
                sent.pair()
        sent.log()
        return dbus.UInt32(sent.pairs)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Release(self):
        global answer
        answer = "grant"
        for path in list(held):
            held.pop(path)()

    def send_pairs(self, sent):
        now = dbus.UInt64(GLib.get_monotonic_time() // 1000)
        none = dbus.Dictionary({}, signature="sv")
        for session in self.bound_sessions():
            for shortcut_id, _ in session.bound:
                path = dbus.ObjectPath(session.path)
                self.Activated(path, shortcut_id, now, none)
                self.Deactivated(path, shortcut_id, now, none)
        sent.pair()

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def Flood(self, pairs):
        sent = Sending()
        for _ in range(pairs):
            self.send_pairs(sent)
        sent.log()

    @dbus.service.method(CONTROL, in_signature="u", out_signature="u")
    def Stream(self, milliseconds):
        sent = Sending()
        end = time.monotonic() + milliseconds / 1000
        while time.monotonic() < end:
            self.send_pairs(sent)
            time.sleep(0.002)
        sent.log()
        return dbus.UInt32(sent.pairs)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Change(self, text):
        for session in self.bound_sessions():
            session.bound = [(i, dict(p, trigger_description=dbus.String(text))) for i, p in session.bound]
            self.ShortcutsChanged(dbus.ObjectPath(session.path), shortcut_list(session.bound))


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, allow_replacement=True, replace_existing=REPLACE,
                            do_not_queue=True)
Portal(bus, PORTAL_PATH)
print("ready", bus.get_unique_name(), flush=True)
GLib.MainLoop().run()
