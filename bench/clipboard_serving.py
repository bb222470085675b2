#!/usr/bin/python3
"""Run by bench/clipboard_serving.sh inside its private X session: seeds a
history with one text of MEGABYTES million bytes, starts the program under
WebKit's WebDriver and puts that text back on the clipboard with copy_item.
Then, ROUNDS times: one client asks 40 conversions by INCR and never reads
(then exits), 20 `xclip -o` are killed 0.15 s after they start, and the
program's RSS is read 40 s later. Prints RSS before, peak (VmHWM) and after."""
import hashlib
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from conftest import BUILD, DriverSession, X, program_env, seed_items  # noqa: E402
from desktop_standins import STANDINS, StandIn  # noqa: E402


def status_kib(pid, field):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def paste():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, check=False,
                          timeout=120).stdout


def main():
    rounds, megabytes = int(sys.argv[1]), int(sys.argv[2])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-serving-"))
    env = program_env(scratch)
    text = (b"0123456789abcdef" * (megabytes * 1_000_000 // 16 + 1))[:megabytes * 1_000_000]
    db_path = seed_items(env, [{"text": "placeholder", "category": "text"}])
    with sqlite3.connect(db_path) as db:
        db.execute("UPDATE items SET data = ?, bytes = ? WHERE id = 1", (text, len(text)))

    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = DriverSession(env, scratch)
    try:
        session.wait_for_page()
        pid = int(X.prop(X.windows()[0], "_NET_WM_PID").split("=")[1])
        assert session.invoke("copy_item", {"id": 1}) == {"ok": None}
        time.sleep(3)
        print(f"program: {BUILD / 'pastorium'}; text of {len(text)} bytes on the clipboard")
        before = status_kib(pid, "VmRSS")
        print(f"RSS before: {mib(before)} (peak so far {mib(status_kib(pid, 'VmHWM'))})")
        for round_number in range(1, rounds + 1):
            stalled = StandIn(STANDINS / "selection_requestor.py", "stall", 40)
            incr = stalled.ready[1]
            stalled.stop()
            readers = [subprocess.Popen(["xclip", "-selection", "clipboard", "-o"], stdout=subprocess.DEVNULL)
                       for _ in range(20)]
            time.sleep(0.15)
            for reader in readers:
                reader.kill()
                reader.wait()
            soon = status_kib(pid, "VmRSS")
            time.sleep(40)
            after = status_kib(pid, "VmRSS")
            print(f"round {round_number}: 40 unfinished conversions ({incr} by INCR) + 20 killed xclip -o; "
                  f"RSS right after {mib(soon)}, 40 s later {mib(after)} ({(after - before) / 1024:+.1f} MiB), "
                  f"peak {mib(status_kib(pid, 'VmHWM'))}")
        whole = hashlib.sha256(paste()).hexdigest() == hashlib.sha256(text).hexdigest()
        print(f"a complete paste afterwards: {'byte-identical' if whole else 'DIFFERENT'}")
    finally:
        session.quit()
        wm.terminate()
        wm.wait(timeout=10)


if __name__ == "__main__":
    main()
