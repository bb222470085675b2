#!/usr/bin/env python3
"""Whole-process figures of the program's window beside bare windows of our own, side by
side in one run, the starts interleaved so that all see the same machine load:

- a first start, against the smallest WebKitGTK window (build/minimal_webview): the time
  from spawn to the window mapped, to the page's first command, and the summed RSS of the
  process tree once the page has settled;
- a second start while the first runs with its window hidden, against the smallest unique
  GtkApplication (build/minimal_app): the time from the second start's spawn to the first
  one's window mapped and focused. (The baseline is a bare GTK application of our own, not
  another clipboard manager.) The same application linked to load WebKitGTK at start
  (build/minimal_app_webkit) shows what loading the libraries alone costs a start.
- the CPU of Pastorium's process tree over IDLE_SECONDS with its window hidden;
- the window as a user sees it come up, light and dark (GTK_THEME Adwaita and Adwaita:dark),
  beside the bare WebKitGTK window, each start interleaved: frames of the window read from the
  X server from its map on, over a patterned desktop, until the page is drawn and the window
  stops changing. From spawn: the window mapped; its first frame with no desktop showing
  through; its first frame all in the theme's window colour; the page drawn (the first frame
  of the page as it stays, the list in view); and how long the desktop showed through or (dark
  theme) the window was near-white. `--frames` measures only these; FRAME_STARTS (10) sets the
  starts of each kind, and a few frames of each start are written to FRAMES_DIR when it is set.

Window events are read by a watcher process of this script on its own X connection
(MapNotify of the root's children, _NET_ACTIVE_WINDOW), stamped on CLOCK_MONOTONIC as the
spawn is. Run inside an X session without a window manager of its own, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/window_startup.py
STARTS (10) sets the starts of each kind, IDLE_SECONDS (60) the idle measure, PASTORIUM another
program to measure in place of build/pastorium.
"""
import ctypes
import os
import pathlib
import queue
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("PASTORIUM_BUILD", ROOT / "build"))
# Another build of the program (an earlier commit's, say) beside this build's baselines.
PROGRAM = os.environ.get("PASTORIUM", str(BUILD / "pastorium"))
STARTS = int(os.environ.get("STARTS", "10"))
IDLE_SECONDS = int(os.environ.get("IDLE_SECONDS", "60"))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PYTHON = "/usr/bin/python3"

sys.path.insert(0, str(ROOT / "tests/e2e/standins"))


# ---- the watcher: a process of its own, one line per window event --------------------------

MAP_NOTIFY, PROPERTY_NOTIFY = 19, 28
SUBSTRUCTURE_NOTIFY_MASK, PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22


def watch():
    """Prints "map <ms> <window>" for every window mapped on the root and "active <ms> <window>"
    for every change of the active window, <ms> on CLOCK_MONOTONIC."""
    import xlib

    lib = xlib.load()
    display = xlib.open_display(lib)
    root = lib.XDefaultRootWindow(display)
    active_atom = lib.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)
    lib.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK)
    lib.XSync(display, 0)
    print("ready", flush=True)
    event = (ctypes.c_long * 24)()
    while True:
        lib.XNextEvent(display, ctypes.byref(event))
        now = time.monotonic() * 1000
        kind = event[0] & 0xFFFFFFFF
        # Both events: type, serial, send_event, display, then two XIDs / atoms.
        if kind == MAP_NOTIFY:
            print(f"map {now:.3f} {event[5]}", flush=True)
        elif kind == PROPERTY_NOTIFY and event[5] == active_atom:
            actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
            count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            lib.XGetWindowProperty(display, root, active_atom, 0, 1, 0, xlib.XA_WINDOW, ctypes.byref(actual_type),
                                   ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                                   ctypes.byref(data))
            window = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if data and count.value else 0
            if data:
                lib.XFree(data)
            print(f"active {now:.3f} {window}", flush=True)


class Watcher:
    def __init__(self):
        self.process = subprocess.Popen([PYTHON, __file__, "--watch"], stdout=subprocess.PIPE, text=True)
        self.events = queue.Queue()
        assert self.process.stdout.readline().strip() == "ready"
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            kind, ms, window = line.split()
            self.events.put((kind, float(ms), int(window)))

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def next(self, kinds, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            kind, ms, window = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            if kind in kinds:
                return kind, ms, window

    def stop(self):
        self.process.kill()
        self.process.wait()


# ---- the process tree ---------------------------------------------------------------------

def descendants(pid):
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            ppid = int(re.search(r"^PPid:\s+(\d+)", (entry / "status").read_text(), re.M).group(1))
        except (OSError, AttributeError):
            continue
        children.setdefault(ppid, []).append(int(entry.name))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            match = re.search(r"^VmRSS:\s+(\d+) kB", pathlib.Path(f"/proc/{pid}/status").read_text(), re.M)
        except OSError:
            continue
        if match:
            total += int(match.group(1))
    return total


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total


def env_for(home):
    return dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"), XDG_CONFIG_HOME=str(home / "config"),
                XDG_CACHE_HOME=str(home / "cache"), NO_AT_BRIDGE="1", PASTORIUM_BENCH="1", GDK_BACKEND="x11",
                WEBKIT_DISABLE_DMABUF_RENDERER="1")


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# ---- one start of each kind ---------------------------------------------------------------

class FirstStart:
    """One first start: the process, its window (the window manager's frame), and its figures."""

    def __init__(self, command, home, watcher, settle=3.0):
        stderr_path = home / "stderr.txt"
        watcher.drain()
        with open(stderr_path, "wb") as stderr:
            started = time.monotonic() * 1000
            self.process = subprocess.Popen(command, env=env_for(home), stdout=subprocess.DEVNULL, stderr=stderr)
        _, mapped, self.frame = watcher.next({"map"})
        self.mapped_ms = mapped - started
        self.ready_ms = float("nan")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = re.search(r"first command at ([\d.]+)", stderr_path.read_text(errors="replace"))
            if found:
                self.ready_ms = float(found.group(1)) - started
                break
            time.sleep(0.005)
        time.sleep(settle)  # the page has settled
        self.rss = rss_kib(descendants(self.process.pid))


def client_of(process):
    """The program's own shown window (the window manager's frame holds it)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)], capture_output=True,
                           text=True).stdout.split()
    if len(found) != 1:
        raise RuntimeError(f"expected one shown window of {process.args}, found {found}")
    return int(found[0])


def hide(client, watcher):
    """The close button: both programs only hide their window."""
    subprocess.run(["wmctrl", "-i", "-c", hex(client)], check=True)
    deadline = time.monotonic() + 10
    while "IsViewable" in subprocess.run(["xwininfo", "-id", str(client)], capture_output=True, text=True).stdout:
        if time.monotonic() > deadline:
            raise RuntimeError("the window did not hide")
        time.sleep(0.01)
    time.sleep(0.5)
    watcher.drain()


def second_start_raise(command, env, client, watcher):
    """Spawns the second start; answers ms from spawn to the first window mapped and focused."""
    started = time.monotonic() * 1000
    second = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = focused = None
    while mapped is None or focused is None:
        kind, ms, window = watcher.next({"map", "active"})
        if kind == "map":
            mapped = ms
        elif window == client:
            focused = ms
    if second.wait(timeout=30) != 0:
        raise RuntimeError(f"the second start {command} ended with {second.returncode}")
    return max(mapped, focused) - started


def median_line(name, values, unit="ms"):
    return (f"{name:34s} median {statistics.median(values):7.1f} {unit} "
            f"(min {min(values):.1f}, max {max(values):.1f}, n={len(values)})")


# ---- the window's frames from spawn --------------------------------------------------------

# The theme's window colour (GTK's Adwaita), and the colour by which the bare page shows it is
# drawn; Pastorium's page is drawn once the window is no longer the theme's colour all over.
THEMES = {"light": ("Adwaita", 0xF6F5F4), "dark": ("Adwaita:dark", 0x353535)}
PAGE_COLOURS = {"minimal webview": 0x204A87, "pastorium": None}
FRAME_STARTS = int(os.environ.get("FRAME_STARTS", "10"))
FRAMES_DIR = os.environ.get("FRAMES_DIR")
SETTLED_FRAMES = 20
SEED_ROWS = 8


def seed_history(home):
    """A few rows in the text tab, so that the page drawn means the list in view."""
    data_dir = home / "data" / "com.orrinvaleworks.pastorium"
    data_dir.mkdir(parents=True)
    subprocess.run([str(BUILD / "pastorium-harness"), str(data_dir)], input="", text=True, check=True,
                   capture_output=True, env=env_for(home))
    with sqlite3.connect(data_dir / "pastorium.db") as db:
        for i in range(SEED_ROWS):
            text = f"copied line {i}: the quick brown fox"
            db.execute("INSERT INTO items (category, data, preview, hash, bytes, pinned, created) "
                       "VALUES ('text', ?, ?, ?, ?, 0, ?)", (text.encode(), text, i + 1, len(text), 1_700_000_000 + i))


def alike(one, other):
    a, b = one.sample(), other.sample()
    return sum(x == y for x, y in zip(a, b)) / max(1, len(a))


def frames_from_spawn(command, home, theme, page_colour, frames, shots=None):
    """One start: ms from spawn to mapped, painted, theme colour and page drawn, and the ms the
    window showed the desktop through or was near-white (dark theme)."""
    gtk_theme, theme_colour = THEMES[theme]
    env = dict(env_for(home), GTK_THEME=gtk_theme)

    def is_page(frame):
        if frame.see_through() > 0:
            return False
        if page_colour is None:
            return frame.fraction(theme_colour) < 0.5
        return frame.fraction(page_colour) > 0.3

    started = time.monotonic() * 1000
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window, mapped = frames.wait_for_map(process.pid)
        taken, still = [], 0
        deadline = time.monotonic() + 60
        while still < SETTLED_FRAMES and time.monotonic() < deadline:
            frame = frames.capture(window)
            if frame is None:
                continue
            showing = is_page(frame)
            still = still + 1 if showing and taken and alike(frame, taken[-1]) > 0.999 else 0
            taken.append(frame)
    finally:
        stop(process)
    if still < SETTLED_FRAMES:
        raise RuntimeError(f"{command[0]} never showed its page")
    final = taken[-1]
    drawn = next(f for f in taken if is_page(f) and alike(f, final) > 0.98)
    painted = next((f for f in taken if f.see_through() == 0), None)
    in_theme = next((f for f in taken if f.fraction(theme_colour) > 0.99), None)

    def span(bad):
        """ms from the first frame that is bad to the first good one after the last bad one."""
        marks = [i for i, f in enumerate(taken) if bad(f)]
        if not marks:
            return 0.0
        end = taken[marks[-1] + 1].ms if marks[-1] + 1 < len(taken) else taken[-1].ms
        return end - taken[marks[0]].ms

    if shots:
        shots.mkdir(parents=True, exist_ok=True)
        step = max(1, len(taken) // 12)
        for i in range(0, len(taken), step):
            taken[i].write_png(shots / f"{i:04d}-{taken[i].ms - started:07.1f}ms.png")
    return {"mapped": mapped - started, "painted": painted.ms - started if painted else float("nan"),
            "theme colour": in_theme.ms - started if in_theme else float("nan"), "page drawn": drawn.ms - started,
            "see-through ms": span(lambda f: f.see_through() > 0),
            "near-white ms": span(lambda f: f.near_white() > 0.02) if theme == "dark" else 0.0,
            "first frame": "see-through" if taken[0].see_through() > 0 else (
                "theme colour" if taken[0].fraction(theme_colour) > 0.99 else f"#{taken[0].pixels[0]:06x}")}


def frames_bench():
    from window_frames import WindowFrames

    programs = {"minimal webview": [str(BUILD / "minimal_webview")], "pastorium": [PROGRAM]}
    figures = {(name, theme): [] for theme in THEMES for name in programs}
    frames = WindowFrames()
    frames.pattern_desktop()
    try:
        with tempfile.TemporaryDirectory(prefix="pastorium-frames-") as scratch:
            for i in range(FRAME_STARTS):
                for theme in THEMES:
                    for name, command in programs.items():
                        home = pathlib.Path(scratch) / f"{name}-{theme}-{i}".replace(" ", "-")
                        home.mkdir()
                        if name == "pastorium":
                            seed_history(home)
                        shots = pathlib.Path(FRAMES_DIR) / home.name if FRAMES_DIR else None
                        figures[(name, theme)].append(
                            frames_from_spawn(command, home, theme, PAGE_COLOURS[name], frames, shots))
    finally:
        frames.plain_desktop()
        frames.close()
    print(f"frames of the window from spawn, {FRAME_STARTS} starts of each, interleaved "
          f"(ms; the desktop behind is patterned)")
    for (name, theme), runs in figures.items():
        for key in ("mapped", "painted", "theme colour", "page drawn", "see-through ms", "near-white ms"):
            values = [run[key] for run in runs if run[key] == run[key]]
            if values:
                print(median_line(f"{name}, {theme}: {key}", values))
            else:
                print(f"{name}, {theme}: {key:14s} never")
        print(f"{name}, {theme}: first frames: {', '.join(run['first frame'] for run in runs)}")
    for theme in THEMES:
        ratios = [ours["page drawn"] / bare["page drawn"]
                  for ours, bare in zip(figures[("pastorium", theme)], figures[("minimal webview", theme)])]
        print(f"pastorium / bare WebKitGTK window, {theme}: spawn to page drawn "
              f"median {statistics.median(ratios):.2f}x (min {min(ratios):.2f}, max {max(ratios):.2f}; goal: at most 1.2x)")


def main():
    openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    if sys.argv[1:] == ["--frames"]:
        try:
            frames_bench()
        finally:
            openbox.terminate()
        return 0
    frames_bench()
    watcher = Watcher()
    webviews = {"minimal webview": [str(BUILD / "minimal_webview")], "pastorium": [PROGRAM]}
    apps = {"minimal app": [str(BUILD / "minimal_app")], "minimal app + WebKitGTK": [str(BUILD / "minimal_app_webkit")],
            "pastorium": [PROGRAM]}
    first = {name: {"mapped": [], "ready": [], "rss": []} for name in webviews}
    raised = {name: [] for name in apps}
    try:
        with tempfile.TemporaryDirectory(prefix="pastorium-bench-") as scratch:
            for i in range(STARTS):
                for name, command in webviews.items():
                    home = pathlib.Path(scratch) / f"{name}-{i}".replace(" ", "-")
                    home.mkdir()
                    start = FirstStart(command, home, watcher)
                    stop(start.process)
                    first[name]["mapped"].append(start.mapped_ms)
                    first[name]["ready"].append(start.ready_ms)
                    first[name]["rss"].append(start.rss)

            running = {}
            for name, command in apps.items():
                home = pathlib.Path(scratch) / f"second-{name}".replace(" ", "-")
                home.mkdir()
                start = FirstStart(command, home, watcher, settle=1.0)
                running[name] = (start, client_of(start.process), env_for(home))
            for i in range(STARTS):
                for name, command in apps.items():
                    start, client, env = running[name]
                    hide(client, watcher)
                    raised[name].append(second_start_raise(command, env, client, watcher))

            start, client, _ = running["pastorium"]
            hide(client, watcher)
            time.sleep(5)
            tree = descendants(start.process.pid)
            before = cpu_ticks(tree)
            time.sleep(IDLE_SECONDS)
            used = cpu_ticks(tree) - before
            for start, _, _ in running.values():
                stop(start.process)
    finally:
        watcher.stop()
        openbox.terminate()

    print(f"cores: {os.cpu_count()} (shared with other work while measuring); {STARTS} starts of each, interleaved")
    for name, figures in first.items():
        print(median_line(f"{name}: window mapped", figures["mapped"]))
        print(median_line(f"{name}: page's first command", figures["ready"]))
        print(median_line(f"{name}: RSS of the tree", [kib / 1024 for kib in figures["rss"]], "MiB"))
    for name, figures in raised.items():
        print(median_line(f"{name}: second start's raise", figures))

    def ratio(figures, key):
        return statistics.median(figures["pastorium"][key]) / statistics.median(figures["minimal webview"][key])

    print(f"pastorium / bare WebKitGTK window: window mapped {ratio(first, 'mapped'):.2f}x (goal: at most 1.3x), "
          f"page ready {ratio(first, 'ready'):.2f}x (goal: at most 1.2x), RSS {ratio(first, 'rss'):.2f}x")
    second = statistics.median(raised["pastorium"]) / statistics.median(raised["minimal app"])
    print(f"pastorium / bare unique GTK application: second start's raise {second:.2f}x (goal: at most 1.2x)")
    loaded = statistics.median(raised["pastorium"]) / statistics.median(raised["minimal app + WebKitGTK"])
    print(f"pastorium / the same application loading WebKitGTK: second start's raise {loaded:.2f}x")
    print(f"idle CPU, window hidden, {IDLE_SECONDS} s: {100.0 * used / CLOCK_TICKS / IDLE_SECONDS:.3f}% of one core "
          f"(goal: below 0.2%)")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--watch"]:
        watch()
    else:
        sys.exit(main())
