#!/usr/bin/python3
"""Peak memory of capturing one copy: the real program in a private X session,
the copy made by another client, and the program's VmHWM (peak resident set)
from /proc/<pid>/status before the copy and after it is stored, with the
largest rise of VmSize (address space) sampled every 10 ms meanwhile.

    bench/capture_read_memory.sh [MEGABYTES]   (default 300; runs this script under Xvfb)
        `xclip -i -selection clipboard` of a generated text file; prints the
        rise beside the payload and the ratio.
    bench/capture_read_memory.sh targets
        an owner whose TARGETS list holds one 60,000-byte target name 3,000
        times (a 12 KB reply) beside UTF8_STRING, answered with a short text.
    bench/capture_read_memory.sh hint [HINT]
        an owner that answers a 13-byte text by INCR, a byte every 0.3 s, with
        the size hint HINT (default 0xFFFFFFFF; 13 is the honest one). The
        capture thread's first allocations map about 128 MiB of malloc arenas
        whatever the hint.
    bench/capture_read_memory.sh picture [MEGABYTES [COPIES]]
        `xclip -t image/png` of COPIES (default 3) different PNGs of noise
        (default 23 MiB each), one after the other; what counts is the RSS
        that stays once the last is stored and the page has shown it.
"""
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time
import struct
import zlib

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


def wait_until(condition, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(interval)


def hostile_owner(*args):
    return [sys.executable, str(ROOT / "tests/e2e/standins/hostile_owner.py"), *args]


def noise_png(path, megabytes):
    """A PNG of random pixels (which do not compress) of about `megabytes` MiB."""
    side = int((megabytes * 1024 * 1024 / 3) ** 0.5)
    rows = b"".join(b"\0" + os.urandom(side * 3) for _ in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1))
                     + chunk(b"IEND", b""))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "300"
    work = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-read-memory-"))
    env = program_env(work)
    payload = work / "payload.txt"
    commands = []
    if mode == "targets":
        payload.write_bytes(b"hostile targets' text")
        command = hostile_owner("--whole", "--long-target", "60000", "--repeat", "3000", payload.read_text())
    elif mode == "hint":
        payload.write_bytes(b"hello, world!")
        # A byte every 0.3 s, so whatever the hint reserved is held long enough to be seen.
        hint = sys.argv[2] if len(sys.argv) > 2 else str(0xFFFFFFFF)
        command = hostile_owner("--interval", "0.3", "--hint", hint, "--finish", payload.read_text())
    elif mode == "picture":
        for copy in range(int(sys.argv[3]) if len(sys.argv) > 3 else 3):
            payload = work / f"payload-{copy}.png"
            noise_png(payload, float(sys.argv[2]) if len(sys.argv) > 2 else 23)
            commands.append(["xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "image/png", str(payload)])
    else:
        line = b"the quick brown fox jumps over the lazy dog 0123456789\n"
        with open(payload, "wb") as out:
            block = line * (1024 * 1024 // len(line) + 1)
            for _ in range(int(mode)):
                out.write(block[:1024 * 1024])
        # -quiet keeps xclip in the foreground, serving, so it can be ended by its own id.
        command = ["xclip", "-quiet", "-i", "-selection", "clipboard", str(payload)]
    commands = commands or [command]
    size = payload.stat().st_size
    db = pathlib.Path(env["XDG_DATA_HOME"]) / BUNDLE_ID / "pastorium.db"

    program = subprocess.Popen([str(PROGRAM)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(db.exists, 30, "the history")
        time.sleep(3)  # the page and the watch settle
        before_rss, before_hwm = status_kib(program.pid, "VmRSS"), status_kib(program.pid, "VmHWM")
        before_size = largest_size = status_kib(program.pid, "VmSize")
        started = time.monotonic()

        def stored():
            nonlocal largest_size
            largest_size = max(largest_size, status_kib(program.pid, "VmSize"))
            if time.monotonic() - stored.last < 0.1:
                return False
            stored.last = time.monotonic()
            with sqlite3.connect(db, timeout=30) as connection:
                return connection.execute("SELECT COUNT(*) FROM items").fetchone()[0] == stored.expected
        for stored.expected, command in enumerate(commands, 1):
            if "owner" in locals():
                owner.terminate()
                owner.wait(timeout=10)
            owner = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            stored.last = 0.0
            wait_until(stored, 300, "the copy in the history", interval=0.01)
        elapsed = time.monotonic() - started
        # The page asks for the new copy's preview: what stays is measured once that is done too.
        time.sleep(3 if mode == "picture" else 1)
        after_hwm, after_rss = status_kib(program.pid, "VmHWM"), status_kib(program.pid, "VmRSS")
    finally:
        program.terminate()
        program.wait(timeout=30)
        if "owner" in locals():
            owner.terminate()
            owner.wait(timeout=10)
        for written in work.glob("payload*"):
            written.unlink()
    rise = after_hwm - before_rss
    mib = 1024
    print(f"payload            {size / mib / mib:8.1f} MiB ({size} bytes){f' x {len(commands)} copies' if len(commands) > 1 else ''}")
    print(f"RSS before         {before_rss / mib:8.1f} MiB  (peak so far {before_hwm / mib:.1f} MiB)")
    print(f"peak after         {after_hwm / mib:8.1f} MiB  (RSS now {after_rss / mib:.1f} MiB)")
    ratio = f" = {rise * 1024 / size:.2f} x payload" if size >= mib * mib else ""
    print(f"peak rise          {rise / mib:8.1f} MiB{ratio}")
    print(f"VmSize rise        {(largest_size - before_size) / mib:8.1f} MiB (largest address space while reading)")
    print(f"RSS kept           {(after_rss - before_rss) / mib:8.1f} MiB (RSS now less RSS before)")
    print(f"copy to stored     {elapsed:8.1f} s")


if __name__ == "__main__":
    main()
