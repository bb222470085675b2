"""Fixtures for the end-to-end tests: one X session with a window manager for
the whole run, a fresh HOME for every test, the real program, WebKit's
WebDriver and the X command-line clients. See README.md beside this file."""
import os
import pathlib
import re
import signal
import sqlite3
import subprocess
import tempfile
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("PASTORIUM_BUILD", ROOT / "build"))
PROGRAM = BUILD / "pastorium"
HARNESS = BUILD / "pastorium-harness"
# The version the build carries: the project() line of CMakeLists.txt.
VERSION = re.search(r"project\(Pastorium VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
BUNDLE_ID = "com.orrinvaleworks.pastorium"


def wait_until(condition, timeout=15.0, interval=0.1, what="condition"):
    """Polls until condition() is truthy and answers its value; fails the test after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def wait_for_origin(window, expected, what, timeout=5.0):
    """Waits for the window's client area at expected (x, y); fails naming where it is instead."""
    seen = []

    def there():
        seen.append(X.origin(window))
        return seen[-1] == expected

    try:
        wait_until(there, timeout=timeout, what=what)
    except pytest.fail.Exception:
        pytest.fail(f"{what}: the client area is at {seen[-1]}, not at {expected}")


def run(*command, check=True, env=None):
    return subprocess.run(command, capture_output=True, text=True, check=check, env=env)


def tracer_of(pid):
    """The process id of the tracer attached to the thread pid (a process's main thread); 0 when none."""
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("TracerPid:"):
            return int(line.split()[1])
    return 0


# ---- the X session -------------------------------------------------------------------------

class X:
    """The X command-line clients (xdotool, xprop, xwininfo, import) on the test display."""

    @staticmethod
    def windows(name="Pastorium"):
        found = run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$", check=False)
        return [int(w) for w in found.stdout.split()]

    @staticmethod
    def all_windows(name="Pastorium"):
        found = run("xdotool", "search", "--name", f"^{name}$", check=False)
        return [int(w) for w in found.stdout.split()]

    @staticmethod
    def geometry(window):
        """(width, height) of the window's client area."""
        info = run("xwininfo", "-id", str(window)).stdout
        width = int(info.split("Width:")[1].split()[0])
        height = int(info.split("Height:")[1].split()[0])
        return width, height

    @staticmethod
    def origin(window):
        """(x, y) of the window's client area on the root window."""
        info = run("xwininfo", "-id", str(window)).stdout
        return int(info.split("Absolute upper-left X:")[1].split()[0]), int(
            info.split("Absolute upper-left Y:")[1].split()[0])

    @staticmethod
    def frame_extents(window):
        """(left, right, top, bottom): the window manager's frame around the client area."""
        out = run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False).stdout
        return tuple(int(n) for n in out.split("=")[1].split(",")) if "=" in out else None

    @staticmethod
    def move(window, x, y):
        """Asks the window manager to put the window's frame at (x, y), as a user's drag does
        (EWMH _NET_MOVERESIZE_WINDOW)."""
        run("wmctrl", "-i", "-r", hex(window), "-e", f"0,{x},{y},-1,-1")

    @staticmethod
    def is_viewable(window):
        return "IsViewable" in run("xwininfo", "-id", str(window), check=False).stdout

    @staticmethod
    def active_window():
        out = run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False).stdout
        try:
            return int(out.split("#")[1].split(",")[0].strip(), 16)
        except (IndexError, ValueError):
            return None

    @staticmethod
    def prop(window, name):
        return run("xprop", "-id", str(window), name, check=False).stdout

    @staticmethod
    def key(*combos, window=None):
        command = ["xdotool", "key", "--clearmodifiers"]
        if window is not None:
            command += ["--window", str(window)]
        run(*command, *combos)

    @staticmethod
    def resize(window, width, height):
        run("xdotool", "windowsize", "--sync", str(window), str(width), str(height), check=False)

    @staticmethod
    def close(window):
        """Asks the window manager to close the window, as its close button does."""
        run("wmctrl", "-i", "-c", hex(window))

    @staticmethod
    def screenshot(path):
        run("import", "-window", "root", str(path))
        return path


@pytest.fixture(scope="session")
def x_session():
    """The test display with openbox managing it, for the whole run."""
    if not os.environ.get("DISPLAY"):
        pytest.fail("no DISPLAY: run the end-to-end tests through tests/e2e/run")
    home = tempfile.mkdtemp(prefix="pastorium-e2e-wm-")
    env = dict(os.environ, HOME=home)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
        "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout, what="openbox")
    yield X
    wm.terminate()
    wm.wait(timeout=10)


def program_env(scratch):
    """A fresh HOME and XDG folders under scratch; the environment the program runs in."""
    home = scratch / "home"
    env = dict(os.environ)
    env.update(
        HOME=str(home),
        XDG_DATA_HOME=str(home / ".local/share"),
        XDG_CONFIG_HOME=str(home / ".config"),
        XDG_CACHE_HOME=str(home / ".cache"),
        XDG_STATE_HOME=str(home / ".local/state"),
        NO_AT_BRIDGE="1",
        GDK_BACKEND="x11",
        # Xvfb has no GPU: WebKit draws through shared memory there.
        WEBKIT_DISABLE_DMABUF_RENDERER="1",
        LANG=os.environ.get("LANG", "C.UTF-8"),
    )
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        pathlib.Path(env[key]).mkdir(parents=True, exist_ok=True)
    env.pop("PASTORIUM_SANDBOX_PROBE", None)
    # An X11 session unless a test says otherwise: in a Wayland one the summon shortcut goes to the portal.
    env.pop("XDG_SESSION_TYPE", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


@pytest.fixture
def desktop_env(tmp_path):
    """program_env for one test."""
    return program_env(tmp_path)


def data_dir_of(env):
    return pathlib.Path(env["XDG_DATA_HOME"]) / BUNDLE_ID


# ---- the program ---------------------------------------------------------------------------

class ProgramRun:
    """Where one run of the program keeps its history."""

    env = None

    @property
    def data_dir(self):
        return data_dir_of(self.env)

    @property
    def db_path(self):
        return self.data_dir / "pastorium.db"


class Pastorium(ProgramRun):
    """One run of build/pastorium, its standard error kept in a file."""

    def __init__(self, env, log_dir, args=()):
        self.env = env
        self.stderr_path = pathlib.Path(log_dir) / f"pastorium-{time.monotonic_ns()}.stderr"
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([str(PROGRAM), *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self._stderr)

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def wait_for_window(self, timeout=20):
        return wait_until(lambda: self._own_window(), timeout=timeout, what="the Pastorium window")

    def _own_window(self):
        for window in X.windows():
            if str(self.process.pid) in X.prop(window, "_NET_WM_PID"):
                return window
        return None

    def alive(self):
        return self.process.poll() is None

    def stop(self, sig=signal.SIGTERM, timeout=15):
        """Ends the program with the signal and answers its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._stderr.close()


def run_factory(make, default_env, log_dir):
    """start(args=(), env=None) making one run with make(env, log_dir, args), and the list of runs."""
    runs = []

    def start(args=(), env=None):
        run = make(env or default_env, log_dir, args)
        runs.append(run)
        return run

    return start, runs


@pytest.fixture
def launch(x_session, desktop_env, tmp_path):
    """launch(args=(), env=None) starts the program; every run is stopped after the test."""
    start, runs = run_factory(Pastorium, desktop_env, tmp_path)
    yield start
    for program in runs:
        program.stop()


def seed_items(env, rows):
    """Creates the history with the program's own schema (through the harness), then inserts
    rows: dicts with category, text, pinned, created."""
    data_dir = data_dir_of(env)
    data_dir.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(HARNESS), str(data_dir)], input="", text=True, check=True, env=env,
                   capture_output=True)
    with sqlite3.connect(data_dir / "pastorium.db") as db:
        for i, row in enumerate(rows):
            text = row["text"]
            db.execute(
                "INSERT INTO items(category, data, preview, bytes, hash, pinned, created) VALUES (?,?,?,?,?,?,?)",
                (row.get("category", "text"), text.encode(), row.get("preview", text), len(text.encode()), i + 1,
                 1 if row.get("pinned") else 0, row.get("created", int(time.time()) - i)))
    return data_dir / "pastorium.db"


def query(db_path, sql, *params):
    with sqlite3.connect(db_path) as db:
        return db.execute(sql, params).fetchall()


# ---- WebDriver -----------------------------------------------------------------------------

class DriverSession(ProgramRun):
    """WebKit's WebDriver driving the program's own window "main" (started with --automation)."""

    def __init__(self, env, log_dir, args=()):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service

        options = Options()
        options.binary_location = str(PROGRAM)
        options.add_argument("--automation")
        # The driver compares this with the name the program gives its automation session.
        options.set_capability("browserName", "Pastorium")
        for arg in args:
            options.add_argument(arg)
        self.log_path = pathlib.Path(log_dir) / f"webdriver-{time.monotonic_ns()}.log"
        self.service = Service(executable_path="WebKitWebDriver", log_path=str(self.log_path), env=env)
        self.service.start()
        try:
            self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        except Exception:
            self.service.stop()
            raise
        self.env = env

    def wait_for_page(self, timeout=20):
        """Waits until the page has drawn its first list (the rule line is filled by a command)."""
        wait_until(lambda: self.driver.execute_script(
            "return !!document.querySelector('#tab-rule .rule-line')"), timeout=timeout, what="the page")

    def invoke(self, cmd, args=None):
        """Calls a command through the page's own bridge (window.__pastorium_call, which posts
        {cmd, args, id}); answers the framed answer, {"ok": ...} or {"err": ...}."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__pastorium_call(arguments[0], arguments[1]).then(done, (e) => done({thrown: String(e)}));",
            cmd, args or {})

    def alive(self):
        """True while the program still answers its driver."""
        try:
            return self.driver.execute_script("return 1") == 1
        except Exception:
            return False

    def quit(self):
        if self.driver is None:
            return
        try:
            self.driver.quit()
        except Exception:
            pass
        self.driver = None
        self.service.stop()


@pytest.fixture
def webdriver_session(x_session, desktop_env, tmp_path):
    """webdriver_session(args=(), env=None) opens a driver session on a new program run."""
    start, sessions = run_factory(DriverSession, desktop_env, tmp_path)
    yield start
    for session in sessions:
        session.quit()


def clear_desktop(x_session, seconds):
    """Waits up to seconds for every program's windows to go, then kills the programs left."""
    deadline = time.monotonic() + seconds
    while x_session.all_windows() and time.monotonic() < deadline:
        time.sleep(0.1)
    for window in x_session.all_windows():
        pid = x_session.prop(window, "_NET_WM_PID").split("=")[-1].strip()
        if pid.isdigit():
            os.kill(int(pid), signal.SIGKILL)


@pytest.fixture(autouse=True)
def no_window_left(x_session):
    """Every test starts on an empty desktop: the programs of the test before are gone."""
    yield
    clear_desktop(x_session, 15)
