"""Pytest fixtures and helpers for the desktop tests: the X clipboard through
xclip, and the stand-ins of standins/ (a focusable window, a drop window, a
status-bar watcher) started as processes of their own."""
import hashlib
import json
import os
import pathlib
import select
import signal
import subprocess
import time

import pytest

from conftest import run, wait_until

STANDINS = pathlib.Path(__file__).resolve().parent / "standins"
PYTHON = "/usr/bin/python3"  # Debian's, which has python3-gi


class Clipboard:
    """The CLIPBOARD selection as other X clients see it."""

    @staticmethod
    def copy(data, target=None):
        command = ["xclip", "-selection", "clipboard", "-i"]
        if target:
            command += ["-t", target]
        if isinstance(data, str):
            data = data.encode()
        # xclip keeps serving the selection from a child of its own after it returns.
        subprocess.run(command, input=data, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def copy_file(path, target):
        subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i", str(path)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def paste(target=None):
        command = ["xclip", "-selection", "clipboard", "-o"]
        if target:
            command += ["-t", target]
        return subprocess.run(command, capture_output=True, check=False, timeout=10).stdout


class StandIn:
    """One stand-in process; `ready` holds the words of its first line ("ready ...")."""

    def __init__(self, *args):
        self.process = subprocess.Popen([PYTHON, *map(str, args)], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.ready = self.read_line("ready")

    def read_line(self, starting):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line.strip())
            if line.startswith(starting):
                return line.split()
        pytest.fail(f"stand-in {self.process.args} never said {starting!r}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()



class PropertyFlood:
    """standins/property_flood.py, its lines read with a deadline: an X server
    flooded with events for a client that does not keep up stops reading the
    flood's requests, and the flood then answers nothing."""

    def __init__(self, mark=0):
        self.process = subprocess.Popen([PYTHON, str(STANDINS / "property_flood.py"), str(mark)],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.lines, self.partial = [], b""
        assert self.line("ready"), "the flood never started"

    def line(self, starting, timeout=20):
        """The words of the next line starting so, or None when none came in time."""
        deadline = time.monotonic() + timeout
        while True:
            for line in self.lines:
                if line.startswith(starting):
                    self.lines.remove(line)
                    return line.split()
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                return None
            *complete, self.partial = (self.partial + chunk).split(b"\n")
            self.lines += [line.decode() for line in complete]

    def sent(self):
        """The pairs sent so far, or None when the flood does not answer."""
        self.process.send_signal(signal.SIGUSR1)
        words = self.line("sent")
        return int(words[1]) if words else None

    def stop(self):
        """Ends the flood; answers the pairs it sent, or None when it could not say."""
        self.process.terminate()
        words = self.line("done", timeout=10)
        if words is None:
            self.process.kill()
        self.process.wait()
        return int(words[1]) if words else None

@pytest.fixture
def other_app(x_session):
    """other_app(klass) opens a focusable window of another application; answers (process, window id)."""
    started = []

    def open_window(klass="Ledgerpad", title="Ledger"):
        standin = StandIn(STANDINS / "focus_window.py", klass, title)
        started.append(standin)
        window = int(standin.ready[1])
        run("xdotool", "windowactivate", "--sync", str(window), check=False)
        wait_until(lambda: x_session.active_window() == window, what=f"{klass} in front")
        return standin.process, window

    yield open_window
    for standin in started:
        standin.stop()


@pytest.fixture
def drop_window(x_session, tmp_path):
    """A window that records the drops it receives; answers (window id, record file)."""
    record = tmp_path / "drops.jsonl"
    standin = StandIn(STANDINS / "drop_window.py", record)
    yield int(standin.ready[1]), record
    standin.stop()


@pytest.fixture
def status_bar_host(x_session):
    """A StatusNotifierWatcher on the session bus; answers the stand-in (read_line("registered"))."""
    standin = StandIn(STANDINS / "sni_watcher.py")
    yield standin
    standin.stop()


@pytest.fixture
def key_grab(x_session):
    """key_grab(keysym, *modifiers) makes another X client hold that key on the root window."""
    started = []

    def grab(keysym, *modifiers):
        standin = StandIn(STANDINS / "key_grab.py", keysym, *modifiers)
        started.append(standin)
        assert standin.ready == ["ready"]
        return standin

    yield grab
    for standin in started:
        standin.stop()


@pytest.fixture
def settings_manager(x_session):
    """settings_manager(font_name, later_font_name) runs the desktop's settings manager (XSETTINGS)
    giving that interface font; its `change()` gives the later one."""
    started = []

    class Manager(StandIn):
        def change(self):
            self.process.send_signal(signal.SIGUSR1)
            self.read_line("changed")

    def start(font_name, later_font_name):
        manager = Manager(STANDINS / "xsettings_manager.py", font_name, later_font_name)
        started.append(manager)
        return manager

    yield start
    for manager in started:
        manager.stop()


class ShortcutsPortal:
    """The stand-in GlobalShortcuts portal (standins/global_shortcuts_portal.py) and its call log."""

    CONTROL = "com.orrinvaleworks.pastorium.PortalStandIn"

    def __init__(self, mode, log):
        self.log_path = log
        self.standin = StandIn(STANDINS / "global_shortcuts_portal.py", mode, log)
        import dbus
        self.control = dbus.Interface(
            dbus.SessionBus().get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
            self.CONTROL)

    def calls(self, name=None):
        if not self.log_path.exists():
            return []
        entries = [json.loads(line) for line in self.log_path.read_text().splitlines() if line.strip()]
        return [e for e in entries if name is None or e["call"] == name]

    def answer(self, how):
        self.control.Answer(how)

    def activate(self, token=""):
        """Sends Activated and Deactivated for every bound shortcut; answers how many."""
        return int(self.control.Activate(token))

    def change(self, text):
        self.control.Change(text)

    def release(self):
        """Answers the requests that "silent" held back and nobody closed, as "grant" would."""
        self.control.Release()

    def flood(self, pairs):
        """Sends Activated and Deactivated that many times for every bound shortcut."""
        self.control.Flood(pairs, timeout=120)

    def stream(self, milliseconds):
        """Sends Activated and Deactivated pairs a few milliseconds apart for that long; answers how many."""
        return int(self.control.Stream(milliseconds, timeout=120))


@pytest.fixture
def shortcuts_portal(tmp_path):
    """shortcuts_portal(mode) starts the stand-in GlobalShortcuts portal ("offered" or "absent")."""
    started = []

    def start(mode="offered"):
        portal = ShortcutsPortal(mode, tmp_path / f"portal-{len(started)}.jsonl")
        started.append(portal)
        return portal

    yield start
    for portal in started:
        portal.standin.stop()


def key_held(keysym, *modifiers):
    """True when some X client holds the combination on the root window (the program's
    summon shortcut, once its setup has run)."""
    probe = subprocess.run([PYTHON, str(STANDINS / "key_grab.py"), "--probe", keysym, *modifiers],
                           capture_output=True, text=True, check=True)
    return probe.stdout.strip() == "held"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_drops(record):
    if not record.exists():
        return []
    return [json.loads(line) for line in record.read_text().splitlines() if line.strip()]
