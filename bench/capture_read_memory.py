#!/usr/bin/python3
"""Peak memory of capturing one large text copy: the real program in a private
X session, `xclip -i -selection clipboard` of a generated text file, and the
program's VmHWM (peak resident set) from /proc/<pid>/status before the copy
and after the copy is stored. Prints the rise beside the payload and the ratio.

    bench/capture_read_memory.sh [MEGABYTES]   (default 300; runs this script under Xvfb)
"""
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from conftest import program_env  # noqa: E402

PROGRAM = pathlib.Path(os.environ.get("PASTORIUM_BUILD", ROOT / "build")) / "pastorium"
BUNDLE_ID = "com.orrinvaleworks.pastorium"


def status_kib(pid, field):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.1)


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    work = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-read-memory-"))
    env = program_env(work)
    payload = work / "payload.txt"
    line = b"the quick brown fox jumps over the lazy dog 0123456789\n"
    with open(payload, "wb") as out:
        block = line * (1024 * 1024 // len(line) + 1)
        for _ in range(megabytes):
            out.write(block[:1024 * 1024])
    size = payload.stat().st_size
    db = pathlib.Path(env["XDG_DATA_HOME"]) / BUNDLE_ID / "pastorium.db"

    program = subprocess.Popen([str(PROGRAM)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(db.exists, 30, "the history")
        time.sleep(3)  # the page and the watch settle
        before_rss, before_hwm = status_kib(program.pid, "VmRSS"), status_kib(program.pid, "VmHWM")
        started = time.monotonic()
        # -quiet keeps xclip in the foreground, serving, so it can be ended by its own id.
        owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard", str(payload)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stored():
            with sqlite3.connect(db, timeout=30) as connection:
                return connection.execute("SELECT COUNT(*) FROM items").fetchone()[0] == 1
        wait_until(stored, 300, "the copy in the history")
        elapsed = time.monotonic() - started
        time.sleep(1)
        after_hwm, after_rss = status_kib(program.pid, "VmHWM"), status_kib(program.pid, "VmRSS")
    finally:
        program.terminate()
        program.wait(timeout=30)
        if "owner" in locals():
            owner.terminate()
            owner.wait(timeout=10)
        payload.unlink()
    rise = after_hwm - before_rss
    mib = 1024
    print(f"payload            {size / mib / mib:8.1f} MiB")
    print(f"RSS before         {before_rss / mib:8.1f} MiB  (peak so far {before_hwm / mib:.1f} MiB)")
    print(f"peak after         {after_hwm / mib:8.1f} MiB  (RSS now {after_rss / mib:.1f} MiB)")
    print(f"peak rise          {rise / mib:8.1f} MiB = {rise * 1024 / size:.2f} x payload")
    print(f"copy to stored     {elapsed:8.1f} s")


if __name__ == "__main__":
    main()
