#!/usr/bin/python3
"""Run by bench/portal_flood.sh inside its private X session: starts the program
under WebKit's WebDriver in a Wayland-like session whose stand-in portal binds
the summon shortcut, has the portal send PAIRS Activated/Deactivated pairs,
asks the page for "get_pause" every 20 ms until the flood is sent and the page
answers at once again, and prints the worst answer delay, the window's map and
unmap count (more than one only where the stand-in paused while sending, as its
pauses line shows), and the program's resident memory before and after."""
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from conftest import DriverSession, X, program_env, wait_until  # noqa: E402
from desktop_standins import ShortcutsPortal  # noqa: E402
from active_window_storm import rss_kib  # noqa: E402

SETTLED = 0.1  # an answer this quick means nothing is queued before the page any more


def main():
    pairs = int(sys.argv[1])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-portal-flood-"))
    env = dict(program_env(scratch), XDG_SESSION_TYPE="wayland")
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    portal = ShortcutsPortal("offered", scratch / "portal.jsonl")
    portal.answer("other:Meta+V")
    session = DriverSession(env, scratch)
    watch = None
    try:
        session.wait_for_page()
        wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Meta+V"}, what="the binding")
        window = X.windows()[0]
        pid = int(X.prop(window, "_NET_WM_PID").split("=")[1])
        events = scratch / "xev.txt"
        with open(events, "w") as out:
            watch = subprocess.Popen(["stdbuf", "-oL", "xev", "-id", str(window), "-event", "structure"],
                                     stdout=out, stderr=subprocess.DEVNULL)
        time.sleep(2)
        before = rss_kib(pid)
        flood = subprocess.Popen(
            ["gdbus", "call", "--session", "--timeout", "300", "--dest", "org.freedesktop.portal.Desktop",
             "--object-path", "/org/freedesktop/portal/desktop",
             "--method", ShortcutsPortal.CONTROL + ".Flood", str(pairs)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = time.monotonic()
        worst, calls, last = 0.0, 0, None
        while flood.poll() is None or last is None or last > SETTLED:
            asked = time.monotonic()
            session.invoke("get_pause")
            last = time.monotonic() - asked
            worst = max(worst, last)
            calls += 1
            time.sleep(0.02)
        took = time.monotonic() - started
        time.sleep(2)
        after = rss_kib(pid)
        toggles = sum(line.startswith(("MapNotify", "UnmapNotify")) for line in events.read_text().splitlines())
        print(f"flood: {pairs} Activated/Deactivated pairs; the page answered at once again after {took:.1f} s")
        print(f"page: worst answer {worst * 1000:.0f} ms over {calls} calls")
        sent = portal.sent()
        pauses = [pause for pause in sent["pauses"] if pause >= 0.05]
        print(f"stand-in: sent them in {sent['last'] - sent['first']:.1f} s, {len(pauses)} pauses of 50 ms or more"
              + (f" (longest {max(pauses) * 1000:.0f} ms)" if pauses else ""))
        print(f"window: {toggles} maps and unmaps")
        print(f"program RSS: {before / 1024:.1f} MiB before, {after / 1024:.1f} MiB 2 s after the flood "
              f"({(after - before) / 1024:+.1f} MiB)")
    finally:
        if watch:
            watch.terminate()
            watch.wait(timeout=10)
        session.quit()
        portal.standin.stop()
        wm.terminate()
        wm.wait(timeout=10)


if __name__ == "__main__":
    main()
