#!/usr/bin/python3
"""Run by bench/interface_font_changes.sh inside its private X session. For font names of 2,000
and of 20,000 families (one with none installed, one whose last family is installed), starts the
program under WebKit's WebDriver with a stand-in settings manager giving the first name. Every
20 ms it asks the program's main loop (GApplication's action list over the session bus, answered
there) and the page ("get_pause", through the web process too): for SECONDS while nothing changes,
for SECONDS while the manager gives the two names in turn 20 times a second, then until both
answer at once again. Prints the worst answer delay of each, which is the main loop's longest
stall, and the root's classes at the end."""
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from conftest import BUNDLE_ID, X, DriverSession, clear_desktop, program_env  # noqa: E402
from desktop_standins import SettingsManager  # noqa: E402

EVERY = 0.05  # 20 changes a second
SETTLED = 0.1  # an answer this quick means nothing is queued before the page any more


def installed_family():
    return subprocess.run(["fc-match", "-f", "%{family[0]}", "sans-serif"], capture_output=True, text=True,
                          check=True).stdout


def font_name(families, last=None):
    names = [f"Pastorium No Such Family {i}" for i in range(families)]
    if last:
        names[-1] = last
    return ", ".join(names) + " 11"


def main_loop_asker():
    """Asks the program's GApplication for its actions: answered on the program's main loop."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    path = "/" + BUNDLE_ID.replace(".", "/")

    def ask():
        bus.call_sync(BUNDLE_ID, path, "org.gtk.Actions", "List", None, None, Gio.DBusCallFlags.NONE, 60000)
    return ask


def worst_answers(session, ask_main_loop, seconds=None, settle=False):
    """Asks every 20 ms for seconds, or until both answer quickly; the worst delays (main loop, page)."""
    worst_loop, worst_page, last = 0.0, 0.0, None
    deadline = time.monotonic() + (seconds or 0)
    while (seconds and time.monotonic() < deadline) or (settle and (last is None or last > SETTLED)):
        asked = time.monotonic()
        ask_main_loop()
        loop = time.monotonic() - asked
        asked = time.monotonic()
        session.invoke("get_pause")
        page = time.monotonic() - asked
        worst_loop, worst_page, last = max(worst_loop, loop), max(worst_page, page), max(loop, page)
        time.sleep(0.02)
    return worst_loop, worst_page


def run(families, seconds, scratch):
    env = program_env(scratch)
    manager = SettingsManager(font_name(families), font_name(families, installed_family()), scratch, EVERY)
    session = DriverSession(env, scratch)
    try:
        session.wait_for_page()
        ask = main_loop_asker()
        quiet = worst_answers(session, ask, seconds)
        manager.start_burst()
        began = time.monotonic()
        during = worst_answers(session, ask, seconds)
        given = manager.end_burst()
        lasted = time.monotonic() - began
        settled = time.monotonic()
        after = worst_answers(session, ask, settle=True)
        took = time.monotonic() - settled
        classes = session.driver.execute_script("return document.documentElement.className")
        ms = lambda pair: f"main loop {pair[0] * 1000:.0f} ms, page {pair[1] * 1000:.0f} ms"  # noqa: E731
        print(f"{families} families, worst answers: with no change {ms(quiet)}; "
              f"over {given} changes in {lasted:.1f} s {ms(during)}; after them {ms(after)}, "
              f"both at once again {took:.1f} s after the last. Root classes at the end: {classes!r}")
    finally:
        session.quit()
        manager.stop()
        # The next run's program would only hand its arguments to this one.
        clear_desktop(X, 15)


def main():
    seconds = float(sys.argv[1])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-interface-font-"))
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=program_env(scratch), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    try:
        for families in (2000, 20000):
            run(families, seconds, scratch / str(families))
    finally:
        wm.terminate()
        wm.wait(timeout=10)


if __name__ == "__main__":
    main()
