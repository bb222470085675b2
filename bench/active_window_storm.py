#!/usr/bin/python3
"""Run by bench/active_window_storm.sh inside its private X session: starts the
program under WebKit's WebDriver, lets a stand-in rewrite _NET_ACTIVE_WINDOW
to a new WM_CLASS RATE times a second for SECONDS, asks the page for
"get_pause" every 20 ms meanwhile, and prints the worst answer delay and the
program's resident memory before the storm and after it."""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from conftest import DriverSession, X, program_env  # noqa: E402
from desktop_standins import STANDINS, StandIn  # noqa: E402


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def main():
    rate, seconds = int(sys.argv[1]), float(sys.argv[2])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-storm-"))
    env = program_env(scratch)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = DriverSession(env, scratch)
    try:
        session.wait_for_page()
        window = X.windows()[0]
        pid = int(X.prop(window, "_NET_WM_PID").split("=")[1])
        time.sleep(2)
        before = rss_kib(pid)
        storm = StandIn(STANDINS / "active_window_storm.py", rate, seconds, "StormLast")
        worst = 0.0
        asked_count = 0
        ends = time.monotonic() + seconds
        while time.monotonic() < ends:
            asked = time.monotonic()
            session.invoke("get_pause")
            worst = max(worst, time.monotonic() - asked)
            asked_count += 1
            time.sleep(0.02)
        made = int(storm.read_line("done")[1])
        # The backlog, if any, is answered too.
        asked = time.monotonic()
        session.invoke("get_pause")
        worst = max(worst, time.monotonic() - asked)
        time.sleep(2)
        after = rss_kib(pid)
        storm.stop()
        print(f"storm: {made} changes of _NET_ACTIVE_WINDOW in {seconds:.0f} s ({made / seconds:.0f}/s), "
              f"each to a new WM_CLASS")
        print(f"page: worst answer {worst * 1000:.0f} ms over {asked_count} calls during the storm")
        print(f"program RSS: {before / 1024:.1f} MiB before, {after / 1024:.1f} MiB 2 s after the storm "
              f"({(after - before) / 1024:+.1f} MiB)")
    finally:
        session.quit()
        wm.terminate()
        wm.wait(timeout=10)


if __name__ == "__main__":
    main()
