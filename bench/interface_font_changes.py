#!/usr/bin/python3
"""Run by bench/interface_font_changes.sh inside its private X session. For font names of 2,000
and of 20,000 families (one with none installed, one whose last family is installed), starts the
program under WebKit's WebDriver with a stand-in settings manager giving the first name, asks the
page for "get_pause" every 20 ms for SECONDS while nothing changes, then for SECONDS while the
manager gives the two names in turn 20 times a second, then until the page answers at once again,
and prints the worst answer delay of each period and the root's classes at the end."""
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from conftest import DriverSession, program_env  # noqa: E402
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


def worst_answer(session, seconds=None, until=None):
    """Asks every 20 ms for seconds, or until until() holds and an answer is quick; the worst delay."""
    worst, last = 0.0, None
    deadline = time.monotonic() + (seconds or 0)
    while (seconds and time.monotonic() < deadline) or (until and (not until() or last is None or last > SETTLED)):
        asked = time.monotonic()
        session.invoke("get_pause")
        last = time.monotonic() - asked
        worst = max(worst, last)
        time.sleep(0.02)
    return worst


def run(families, seconds, scratch):
    env = program_env(scratch)
    manager = SettingsManager(font_name(families), font_name(families, installed_family()), scratch, EVERY)
    session = DriverSession(env, scratch)
    try:
        session.wait_for_page()
        quiet = worst_answer(session, seconds)
        manager.start_burst()
        began = time.monotonic()
        during = worst_answer(session, seconds)
        given = manager.end_burst()
        lasted = time.monotonic() - began
        settled = time.monotonic()
        after = worst_answer(session, until=lambda: True)
        took = time.monotonic() - settled
        classes = session.driver.execute_script("return document.documentElement.className")
        print(f"{families} families: worst answer {quiet * 1000:.0f} ms with no change, "
              f"{during * 1000:.0f} ms over {given} changes in {lasted:.1f} s, "
              f"{after * 1000:.0f} ms after them (answering at once again {took:.1f} s after the last); "
              f"root classes at the end: {classes!r}")
    finally:
        session.quit()
        manager.stop()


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
