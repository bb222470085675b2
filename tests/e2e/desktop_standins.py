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


class SettingsManager(StandIn):
    """The desktop's settings manager (standins/xsettings_manager.py) giving font_name as the
    interface font; `change()` gives later_font_name, `start_burst()` and `end_burst()` the two in
    turn, one every `every` seconds, ending on the later one. The names go through files in
    folder, as names of any length can."""

    def __init__(self, font_name, later_font_name, folder, every=0):
        names = []
        for number, name in enumerate((font_name, later_font_name)):
            path = pathlib.Path(folder) / f"font-name-{id(self)}-{number}"
            path.write_text(name)
            names.append(f"@{path}")
        super().__init__(STANDINS / "xsettings_manager.py", "--every", every, *names)

    def change(self):
        self.process.send_signal(signal.SIGUSR1)
        self.read_line("changed")

    def start_burst(self):
        self.process.send_signal(signal.SIGUSR2)
        self.read_line("burst started")

    def end_burst(self):
        """Ends the burst on the later name; answers how many names it gave."""
        self.process.send_signal(signal.SIGUSR2)
        return int(self.read_line("burst ended")[2])


@pytest.fixture
def settings_manager(x_session, tmp_path):
    """settings_manager(font_name, later_font_name, every=0) runs a SettingsManager."""
    started = []

    def start(font_name, later_font_name, every=0):
        manager = SettingsManager(font_name, later_font_name, tmp_path, every)
        started.append(manager)
        return manager

    yield start
    for manager in started:
        manager.stop()


class ShortcutsPortal:
    """The stand-in GlobalShortcuts portal (standins/global_shortcuts_portal.py) and its call log.
    `answer` is how it binds from the start; with `replace` it takes the portal's name from a
    running stand-in, which keeps running without it. `started` collects every stand-in that
    a test's portals start, restarts included, for the fixture to stop."""

    CONTROL = "com.orrinvaleworks.pastorium.PortalStandIn"

    def __init__(self, mode, log, answer=None, replace=False, started=None):
        self.mode = mode
        self.log_path = log
        self.started = started if started is not None else []
        options = ([answer] if answer else []) + (["--replace"] if replace else [])
        self.standin = StandIn(STANDINS / "global_shortcuts_portal.py", mode, log, *options)
        self.started.append(self)
        self.unique_name = self.standin.ready[1]
        import dbus
        # Bound to this process, not to whoever owns the portal's name later.
        self.control = dbus.Interface(
            dbus.SessionBus().get_object(self.unique_name, "/org/freedesktop/portal/desktop"), self.CONTROL)

    def restart(self, answer=None, replace=False):
        """A new stand-in takes the portal's name, as the desktop's portal service started again:
        this one ends first, or, with `replace`, is replaced in place and keeps running without
        the name. Answers the new one, which logs to a file of its own."""
        if not replace:
            self.standin.stop()
        log = self.log_path.with_name(f"{self.log_path.stem}-restart-{len(self.started)}.jsonl")
        return ShortcutsPortal(self.mode, log, answer, replace, self.started)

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

    def sent(self):
        """What the last Activate, Flood or Stream sent, and when (the log's "Sent" entry)."""
        return self.calls("Sent")[-1]


@pytest.fixture
def shortcuts_portal(tmp_path):
    """shortcuts_portal(mode, answer=None) starts the stand-in GlobalShortcuts portal ("offered" or
    "absent"); its `restart()` starts another in its place."""
    started = []

    def start(mode="offered", answer=None):
        return ShortcutsPortal(mode, tmp_path / f"portal-{len(started)}.jsonl", answer, started=started)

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
